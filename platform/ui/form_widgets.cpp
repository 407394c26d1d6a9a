/*
 * Puts model data into Qt widgets for the form views: texts, Windows colours, read-only grids and
 * their cells, the keypad, focus requests and key codes. FitGridColumns attaches one ColumnFitter
 * per grid and finds it again by object name. The fitter measures titles and cells, hands those
 * needs to FitColumnWidths, applies the widths it gets back and switches titles between one and
 * two lines. It refits on every resize of the grid's viewport.
 */
#include "platform/ui/form_widgets.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <algorithm>
#include <utility>

namespace platform::ui {

QString Q(std::string_view text) {
  // Passing the size lets a string_view that is not null-terminated convert.
  return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

QColor FromWindowsColour(int colour) {
  // Red is the low byte: 0x000000FF gives QColor(255, 0, 0), and 0x00FF0000 gives blue.
  return QColor(colour & 0xff, (colour >> 8) & 0xff, (colour >> 16) & 0xff);
}

QTableWidget* MakeGrid(const char* name, const QStringList& titles,
                       QWidget* parent) {
  auto* grid = new QTableWidget(0, static_cast<int>(titles.size()), parent);
  grid->setObjectName(name);
  grid->setHorizontalHeaderLabels(titles);
  // Clicks select one whole row, and no trigger opens an editor, so the grid stays read-only.
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->verticalHeader()->hide();
  // The stretch lasts only until FitGridColumns, whose fitter turns it off and fixes the section
  // sizes.
  grid->horizontalHeader()->setStretchLastSection(true);
  return grid;
}

namespace {

// `title` on two lines, broken where its widest line is narrowest: at a space
// or beside a Chinese character, never inside a word; empty when it has no
// such place.
QString TitleOnTwoLines(const QString& title, const QFontMetrics& font) {
  QString best;
  int best_width = 0;
  // Each candidate break lies between at-1 and at, so starting at 1 keeps both halves possible.
  for (qsizetype at = 1; at < title.size(); ++at) {
    const QChar before = title[at - 1];
    const QChar after = title[at];
    const bool space = after == QChar(' ');
    // A break is allowed only before a space or beside a Han character, never inside a surrogate
    // pair. For example, "Unit price" can break only at the space, giving "Unit" and "price".
    if (after.isLowSurrogate() ||
        (!space && before.script() != QChar::Script_Han &&
         after.script() != QChar::Script_Han)) {
      continue;
    }
    const QString first = title.left(at).trimmed();
    const QString second = title.mid(at).trimmed();
    // A break next to the title's own leading or trailing spaces would leave one line empty.
    if (first.isEmpty() || second.isEmpty()) continue;
    const int width =
        std::max(font.horizontalAdvance(first), font.horizontalAdvance(second));
    // Only a strictly narrower result replaces the best, so among equal widths the earliest break
    // wins.
    if (best.isEmpty() || width < best_width) {
      best = first + QChar('\n') + second;
      best_width = width;
    }
  }
  return best;
}

// Keeps the columns of its grid fitted to the grid's width: a child of the
// grid, watching the grid's viewport.
class ColumnFitter final : public QObject {
 public:
  // FitGridColumns looks the fitter up by this object name.
  static constexpr const char* kName = "qvColumnFitter";

  // The grid is the parent, so the fitter dies with it. The filter watches the viewport because
  // that is the width the columns share.
  explicit ColumnFitter(QTableWidget* grid) : QObject(grid), grid_(grid) {
    setObjectName(kName);
    grid->viewport()->installEventFilter(this);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->horizontalHeader()->setStretchLastSection(false);
    // Fixed sections stop the user from dragging columns past the viewport, so widths come only
    // from Fit.
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The header's own floor (about a line's height) would push the last
    // column off the grid; the fit keeps every title readable itself.
    grid->horizontalHeader()->setMinimumSectionSize(1);
  }

  void Fit(std::vector<ColumnKind> kinds) {
    kinds_ = std::move(kinds);
    // The kinds are kept so that resize refits, which call the private Fit, still have them.
    Fit();
  }

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) Fit();
    // Returning false lets the viewport handle the resize as usual; the fit runs alongside it.
    return false;
  }

 private:
  void Fit() {
    QHeaderView* header = grid_->horizontalHeader();
    const QFontMetrics title_font(header->font());
    const QFontMetrics cell_font(grid_->font());
    QStyle* style = grid_->style();
    // Each need is a text width plus these margins, built from twice the style's header or
    // focus-frame margin and a few fixed pixels.
    const int title_margin =
        2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 4;
    const int cell_margin =
        2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid_) +
             1) +
        4;
    std::vector<ColumnNeed> needs;
    std::vector<QString> wrapped_titles;
    for (int column = 0; column < grid_->columnCount(); ++column) {
      ColumnNeed need;
      // Columns past the given kinds keep ColumnNeed's default, kText.
      if (column < static_cast<int>(kinds_.size())) {
        need.kind = kinds_[static_cast<std::size_t>(column)];
      }
      QString wrapped_title;
      // A hidden column keeps every need at 0, and its width is skipped when the widths are
      // applied.
      if (!grid_->isColumnHidden(column)) {
        // The title is measured from its one-line form, because the header may be showing the
        // two-line text.
        const QString title = OneLineTitle(column);
        need.title = title_margin + title_font.horizontalAdvance(title);
        wrapped_title = TitleOnTwoLines(title, title_font);
        if (!wrapped_title.isEmpty()) {
          for (const QString& line : wrapped_title.split('\n')) {
            need.title_wrapped =
                std::max(need.title_wrapped,
                         title_margin + title_font.horizontalAdvance(line));
          }
        }
        const Qt::Alignment alignment =
            (AlignsRight(need.kind) ? Qt::AlignRight : Qt::AlignLeft) |
            Qt::AlignVCenter;
        for (int row = 0; row < grid_->rowCount(); ++row) {
          QTableWidgetItem* item = grid_->item(row, column);
          if (item == nullptr) continue;
          // The alignment is written only when it differs, which avoids needless item-change
          // notifications on each refit.
          if (item->textAlignment() != static_cast<int>(alignment)) {
            item->setTextAlignment(alignment);
          }
          need.cell =
              std::max(need.cell,
                       cell_margin + cell_font.horizontalAdvance(item->text()));
          if (need.kind == ColumnKind::kName) {
            // The first characters, and the ellipsis of a longer name.
            const QString& text = item->text();
            // With kNameKeptCharacters at 6, a nine-character name is measured as its first six
            // characters plus "…". A four-character name is measured whole.
            const QString shown =
                text.size() > kNameKeptCharacters
                    ? text.left(kNameKeptCharacters) + QChar(0x2026)
                    : text;
            need.kept = std::max(
                need.kept, cell_margin + cell_font.horizontalAdvance(shown));
          }
          if (need.kind == ColumnKind::kDateTime) {
            // The date and the time may stand on two lines.
            for (const QString& word : item->text().split(' ')) {
              need.wrapped =
                  std::max(need.wrapped,
                           cell_margin + cell_font.horizontalAdvance(word));
            }
          }
        }
      }
      needs.push_back(need);
      wrapped_titles.push_back(wrapped_title);
    }
    const std::vector<int> widths =
        FitColumnWidths(needs, grid_->viewport()->width());
    bool titles_changed = false;
    for (int column = 0; column < static_cast<int>(widths.size()); ++column) {
      if (grid_->isColumnHidden(column)) continue;
      const auto at = static_cast<std::size_t>(column);
      const int width = widths[at];
      if (grid_->columnWidth(column) != width) {
        grid_->setColumnWidth(column, width);
      }
      titles_changed |= ShowTitle(
          column, width < needs[at].title ? wrapped_titles[at] : QString());
    }
    // A title on two lines makes the header taller.
    if (titles_changed) {
      // The layout is queued so it runs after this pass, which may itself be inside the viewport's
      // resize handling.
      QMetaObject::invokeMethod(grid_, &QAbstractItemView::doItemsLayout,
                                Qt::QueuedConnection);
    }
  }

  // The title of `column` as its grid was given it, on one line.
  QString OneLineTitle(int column) const {
    const QTableWidgetItem* title = grid_->horizontalHeaderItem(column);
    if (title == nullptr) return {};
    // A stored value means the text shown may be the two-line form. Without one, the shown text is
    // the original.
    const QVariant given = title->data(kOneLineTitle);
    return given.isValid() ? given.toString() : title->text();
  }

  // Shows `wrapped` as the title of `column`, or its one-line title when
  // `wrapped` is empty; returns whether the title changed.
  bool ShowTitle(int column, const QString& wrapped) {
    QTableWidgetItem* title = grid_->horizontalHeaderItem(column);
    if (title == nullptr) return false;
    const QString one_line = OneLineTitle(column);
    const QString shown = wrapped.isEmpty() ? one_line : wrapped;
    if (title->text() == shown) return false;
    // Storing the one-line title before the text changes is what lets OneLineTitle recover it
    // later.
    title->setData(kOneLineTitle, one_line);
    title->setText(shown);
    return true;
  }

  // Where a header item keeps its one-line title while it shows two lines.
  static constexpr int kOneLineTitle = Qt::UserRole;

  // The grid is not owned here; the grid owns the fitter.
  QTableWidget* grid_;
  std::vector<ColumnKind> kinds_;
};

}  // namespace

QStringList ColumnTitles(std::span<const GridColumn> columns) {
  QStringList titles;
  for (const GridColumn& column : columns) {
    titles << QString::fromUtf8(column.title);
  }
  return titles;
}

std::vector<ColumnKind> ColumnKinds(std::span<const GridColumn> columns) {
  std::vector<ColumnKind> kinds;
  for (const GridColumn& column : columns) kinds.push_back(column.kind);
  return kinds;
}

void FitGridColumns(QTableWidget* grid, std::vector<ColumnKind> kinds) {
  // The only child of that name is ours (no meta-object to cast by).
  auto* fitter = static_cast<ColumnFitter*>(grid->findChild<QObject*>(
      ColumnFitter::kName, Qt::FindDirectChildrenOnly));
  // The first call makes the fitter and installs its filter. Later calls only replace the kinds
  // and refit.
  if (fitter == nullptr) fitter = new ColumnFitter(grid);
  fitter->Fit(std::move(kinds));
}

void SetCell(QTableWidget* grid, int row, int column, const QString& text) {
  QTableWidgetItem* item = grid->item(row, column);
  // A cell made here is read-only, matching the grid's lack of edit triggers.
  if (item == nullptr) {
    item = new QTableWidgetItem();
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    grid->setItem(row, column, item);
  }
  // Unchanged text is left alone, so refreshing from a model emits no item change.
  if (item->text() != text) item->setText(text);
}

void SetCellColours(QTableWidgetItem* item, std::optional<int> background,
                    std::optional<int> text) {
  // The item delegate sets the foreground for every colour group, the
  // disabled one included.
  item->setBackground(background ? QBrush(FromWindowsColour(*background))
                                 : QBrush());
  // An empty QBrush clears the item's own colour, letting the grid's palette show through.
  item->setForeground(text ? QBrush(FromWindowsColour(*text)) : QBrush());
}

void SetEditText(QLineEdit* edit, const std::string& text) {
  const QString value = Q(text);
  if (edit->text() != value) edit->setText(value);
}

namespace {

void PressKey(int key) {
  // Keys go to whichever widget holds the focus; the keypad buttons take none, so the focus stays
  // on the field.
  QWidget* target = QApplication::focusWidget();
  if (target == nullptr) return;
  // Each key carries the text a keyboard would send. Digits are '0' plus the offset from
  // Qt::Key_0, so Qt::Key_7 gives "7", since Qt's digit keys are consecutive.
  const QString text =
      key == Qt::Key_Return ? QString("\r")
      : key == Qt::Key_Backspace
          ? QString("\b")
          : (key == Qt::Key_Period ? QString(".")
                                   : QString(QChar('0' + (key - Qt::Key_0))));
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  // The events are sent, not posted, so the target has handled them before the click handler
  // returns.
  QApplication::sendEvent(target, &press);
  QApplication::sendEvent(target, &release);
}

}  // namespace

QWidget* MakeKeypad(QWidget* parent, bool with_point, bool with_enter) {
  auto* panel = new QWidget(parent);
  panel->setObjectName("pnlKey");
  auto* keys = new QGridLayout(panel);
  // Buttons are laid out three to a row by index: 1-3, 4-6, 7-9, then 0, "." and 清除, with 确定 alone
  // in the fifth row.
  const std::pair<const char*, int> keypad[] = {
      {"1", Qt::Key_1},        {"2", Qt::Key_2},
      {"3", Qt::Key_3},        {"4", Qt::Key_4},
      {"5", Qt::Key_5},        {"6", Qt::Key_6},
      {"7", Qt::Key_7},        {"8", Qt::Key_8},
      {"9", Qt::Key_9},        {"0", Qt::Key_0},
      {".", Qt::Key_Period},   {"清除", Qt::Key_Backspace},
      {"确定", Qt::Key_Return}};
  // 确定 is the last entry, so leaving it out just drops the final element.
  const std::size_t keys_shown = std::size(keypad) - (with_enter ? 0 : 1);
  for (std::size_t i = 0; i < keys_shown; ++i) {
    auto* key = new QPushButton(QString::fromUtf8(keypad[i].first), panel);
    // NoFocus keeps the field focused so PressKey reaches it, and with autoDefault off a button
    // never becomes a dialog's default.
    key->setFocusPolicy(Qt::NoFocus);
    key->setAutoDefault(false);
    key->setMinimumSize(56, 40);
    const int code = keypad[i].second;
    // Without a point, the "." button is disabled but keeps its place in the grid.
    if (code == Qt::Key_Period) key->setEnabled(with_point);
    QObject::connect(key, &QPushButton::clicked, panel,
                     [code] { PressKey(code); });
    keys->addWidget(key, static_cast<int>(i / 3), static_cast<int>(i % 3));
  }
  return panel;
}

bool IsFieldExit(const QEvent* focus_out) {
  // The event is cast without a check, so the caller must pass a FocusOut event.
  const Qt::FocusReason reason =
      static_cast<const QFocusEvent*>(focus_out)->reason();
  return reason != Qt::ActiveWindowFocusReason &&
         reason != Qt::PopupFocusReason;
}

void ApplyFocusRequest(const std::map<std::string, QWidget*>& controls,
                       const std::string& name, int serial, int& applied) {
  // A serial already applied is ignored, even if the focus has moved since.
  if (serial == applied) return;
  // The serial counts as applied even when the name is unknown or the widget is disabled, so such
  // a request is dropped, not retried.
  applied = serial;
  const auto found = controls.find(name);
  if (found != controls.end() && found->second->isEnabled()) {
    found->second->setFocus(Qt::OtherFocusReason);
  }
}

int FormKey(int qt_key) {
  switch (qt_key) {
    case Qt::Key_Return:
    // Return and the keypad's Enter both give 13.
    case Qt::Key_Enter:
      return 13;
    case Qt::Key_Backspace:
      return 8;
    case Qt::Key_Up:
      return 38;
    case Qt::Key_Down:
      return 40;
    default:
      return 0;
  }
}

}  // namespace platform::ui
