/*
 * Shows DishPicturesPage as a Qt widget: a top bar, the dish grid with a legend, and a group with
 * the pictures and the text fields. Every widget event goes through `On`, which runs the model
 * event and then `Redraw`, so all widgets are rebuilt from `DishPicturesState`. Programmatic
 * updates fire the same signals as user actions (`currentCellChanged`, `itemChanged`,
 * `textChanged`). `redrawing_` is set for the whole of `Redraw` so those signals are not sent back
 * into the model. The English name uses `textEdited`, which only user edits emit, and the memo is
 * converted to CR LF text.
 */
#include "gateway/menuboard/dish_pictures_view.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "gateway/menuboard/grid_cells_internal.h"
#include "gateway/menuboard/qt_pad_dialogs.h"

namespace gateway::menuboard {
namespace {

QPixmap ToPixmap(const platform::image::Bitmap& picture) {
  // An empty bitmap gives a null pixmap, which clears the label.
  if (picture.empty()) return {};
  // The bitmap's dots are read as 32-bit RGB, four bytes per pixel, so a row is `width * 4` bytes
  // long.
  const QImage image(reinterpret_cast<const uchar*>(picture.dots().data()),
                     picture.width(), picture.height(), picture.width() * 4,
                     QImage::Format_RGB32);
  // `copy()` gives the image its own pixels. Without it, the pixmap would be built from an image
  // that only points into the bitmap's buffer.
  return QPixmap::fromImage(image.copy());
}

QLabel* PictureBox(const char* name, int width, int height) {
  auto* label = new QLabel;
  label->setObjectName(name);
  // With a fixed size and scaled contents, any picture is stretched to the box instead of resizing
  // the layout.
  label->setFixedSize(width, height);
  label->setScaledContents(true);
  label->setFrameShape(QFrame::StyledPanel);
  return label;
}

// The file's name in `path`: the text after its last "/" or "\\" (all of
// it without either).
QString ShownFileName(const QString& path) {
  // `lastIndexOf` returns -1 when the character is absent. For "C:\\dir/sub\\a.bmp" the larger
  // index is the last backslash, giving "a.bmp". With no separator, -1 + 1 = 0 and the whole text
  // is kept.
  const qsizetype slash =
      std::max(path.lastIndexOf(QChar('/')), path.lastIndexOf(QChar('\\')));
  return path.mid(slash + 1);
}

// The picture and media cells hold a file's whole path (what an edit of
// the cell starts from) but show only its name.
class FileNameDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Only the displayed text changes. An editor opened on the cell still receives the whole path
  // held in the item.
  QString displayText(const QVariant& value,
                      const QLocale& locale) const override {
    return QStyledItemDelegate::displayText(ShownFileName(value.toString()),
                                            locale);
  }
};

// The widths the page gives its grid's columns.
constexpr int kColumnWidths[] = {30, 63, 106, 35, 3, 64, 56, 44, 40};

}  // namespace

DishPicturesView::DishPicturesView(platform::core::Mutex& request_lock,
                                   platform::prompt::Prompts& prompts,
                                   gateway::pay::WaitFactory wait_factory,
                                   PadDialogs* dialogs, QWidget* parent)
    : QWidget(parent) {
  // Without dialogs from the caller, the view creates Qt ones. `own_dialogs_` is declared before
  // `page_`, so it is destroyed after the page that holds a reference to it.
  if (dialogs == nullptr) {
    own_dialogs_ = std::make_unique<QtPadDialogs>(this);
    dialogs = own_dialogs_.get();
  }
  page_ = std::make_unique<DishPicturesPage>(request_lock, prompts, *dialogs,
                                             std::move(wait_factory));
  setObjectName("菜品图片");

  cbCate_ = new QComboBox;
  cbCate_->setObjectName("cbCate");
  cbCate_->setMinimumWidth(160);
  btGoodCaip_ = new QPushButton;
  btGoodCaip_->setObjectName("btGoodCaip");
  btNewCaip_ = new QPushButton;
  btNewCaip_->setObjectName("btNewCaip");
  auto* btImportPic = new QPushButton("导入图片");
  btImportPic->setObjectName("btImportPic");
  edtX_ = new QLineEdit;
  edtX_->setObjectName("edtX");
  // The widths are only shown here. No signal from these boxes reaches `edtXChange` or
  // `edtYChange`.
  edtX_->setEnabled(false);
  edtX_->setFixedWidth(60);
  edtY_ = new QLineEdit;
  edtY_->setObjectName("edtY");
  edtY_->setEnabled(false);
  edtY_->setFixedWidth(60);

  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel("选择菜品类别："));
  top->addWidget(cbCate_);
  top->addWidget(btGoodCaip_);
  top->addWidget(btNewCaip_);
  top->addWidget(btImportPic);
  top->addStretch();
  top->addWidget(new QLabel("照片宽度："));
  top->addWidget(edtX_);
  top->addWidget(new QLabel("缩略图宽度："));
  top->addWidget(edtY_);

  // Nine columns, matching the column numbers the page uses: 5 picture, 6 media, 7 delete button,
  // 8 hidden.
  gd_ = new QTableWidget(0, 9);
  gd_->setObjectName("gd");
  gd_->setHorizontalHeaderLabels(
      {"", "编码", "菜品名称", "单位", "介绍", "图片", "语音", "", "隐藏"});
  for (int c = 0; c < 9; ++c) gd_->setColumnWidth(c, kColumnWidths[c]);
  // The dish name takes the rest of the grid, so the header spans it.
  gd_->horizontalHeader()->setMinimumSectionSize(1);
  gd_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
  // Eliding on the left drops the start of a long text, so the end of a path stays visible.
  gd_->setTextElideMode(Qt::ElideLeft);
  auto* file_names = new FileNameDelegate(gd_);
  gd_->setItemDelegateForColumn(5, file_names);
  gd_->setItemDelegateForColumn(6, file_names);
  gd_->verticalHeader()->setVisible(false);
  gd_->verticalHeader()->setDefaultSectionSize(26);
  gd_->setWordWrap(false);
  gd_->setSelectionBehavior(QAbstractItemView::SelectRows);
  gd_->setSelectionMode(QAbstractItemView::SingleSelection);
  // Double-click is not an edit trigger, so a double-click on a picture or media cell reaches
  // `cellDoubleClicked` and starts an import instead of opening an editor.
  gd_->setEditTriggers(QAbstractItemView::EditKeyPressed |
                       QAbstractItemView::SelectedClicked);
  gd_->setMinimumWidth(460);

  auto* group = new QGroupBox("菜品图片");
  group->setObjectName("gbPicture");
  Image1_ = PictureBox("Image1", 320, 200);
  Label5_ = new QLabel("已加密");
  Label5_->setObjectName("Label5");
  Label5_->setStyleSheet("color: red; font-weight: bold;");
  Image2_ = PictureBox("Image2", 133, 83);
  auto* btGetThumb = new QPushButton("缩略图");
  btGetThumb->setObjectName("btGetThumb");
  edtECaipname_ = new QLineEdit;
  edtECaipname_->setObjectName("edtECaipname");
  mMemo_ = new QPlainTextEdit;
  mMemo_->setObjectName("mMemo");
  mMemo_->setFixedHeight(80);
  Edit2_ = new QLineEdit;
  Edit2_->setObjectName("Edit2");
  Edit2_->setReadOnly(true);
  auto* Button6 = new QPushButton("导入媒体");
  Button6->setObjectName("Button6");

  auto* thumb_row = new QHBoxLayout;
  thumb_row->addWidget(Image2_);
  thumb_row->addWidget(btGetThumb, 0, Qt::AlignBottom);
  thumb_row->addStretch();
  auto* fields = new QGridLayout;
  fields->addWidget(new QLabel("英文名："), 0, 0);
  fields->addWidget(edtECaipname_, 0, 1, 1, 2);
  fields->addWidget(new QLabel("简介："), 1, 0, Qt::AlignTop);
  fields->addWidget(mMemo_, 1, 1, 1, 2);
  fields->addWidget(new QLabel("语音："), 2, 0);
  fields->addWidget(Edit2_, 2, 1);
  fields->addWidget(Button6, 2, 2);
  auto* pictures = new QVBoxLayout(group);
  pictures->addWidget(Image1_);
  pictures->addWidget(Label5_);
  pictures->addLayout(thumb_row);
  pictures->addLayout(fields);
  pictures->addStretch();

  // What the yellow cells of 图片 and 语音 say.
  auto* legend = new QLabel("　　");
  legend->setObjectName("lblLegend");
  legend->setStyleSheet("background: yellow; border: 1px solid #a0a0a0;");
  auto* legend_row = new QHBoxLayout;
  legend_row->addWidget(legend);
  legend_row->addWidget(
      new QLabel("黄底：已有图片或语音文件（双击单元格重新导入）"));
  legend_row->addStretch();
  auto* grid_column = new QVBoxLayout;
  grid_column->addWidget(gd_, 1);
  grid_column->addLayout(legend_row);
  auto* body = new QHBoxLayout;
  body->addLayout(grid_column, 1);
  body->addWidget(group);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(body, 1);

  // `activated` fires only on the user's choice, not on the `setCurrentIndex` in `Redraw`.
  connect(cbCate_, &QComboBox::activated, this,
          [this](int index) { On([&] { page_->cbCateChange(index); }); });
  connect(btGoodCaip_, &QPushButton::clicked, this,
          [this] { On([&] { page_->btGoodCaipClick(); }); });
  connect(btNewCaip_, &QPushButton::clicked, this,
          [this] { On([&] { page_->btNewCaipClick(); }); });
  connect(btImportPic, &QPushButton::clicked, this,
          [this] { On([&] { page_->btImportPicClick(); }); });
  connect(btGetThumb, &QPushButton::clicked, this,
          [this] { On([&] { page_->btGetThumbClick(); }); });
  connect(Button6, &QPushButton::clicked, this,
          [this] { On([&] { page_->Button6Click(); }); });
  connect(gd_, &QTableWidget::currentCellChanged, this, [this](int row) {
    // `setRowCount` and `setCurrentCell` in `RedrawGrid` move the current cell, hence the guard. A
    // negative row means no current cell.
    if (!redrawing_ && row >= 0) On([&] { page_->gdSelectCell(row); });
  });
  // Columns 5 and 6: a double-click is the ellipsis.
  connect(gd_, &QTableWidget::cellDoubleClicked, this,
          [this](int row, int column) {
            if (column == 5 || column == 6)
              On([&] { page_->gdEllipsClick(column, row); });
          });
  connect(gd_, &QTableWidget::itemChanged, this,
          [this](QTableWidgetItem* item) {
            // Every `setItem` during a redraw emits `itemChanged`. Only the user's toggles of
            // column 8 are forwarded.
            if (redrawing_ || item->column() != 8) return;
            const int row = item->row();
            const bool checked = item->checkState() == Qt::Checked;
            On([&] { page_->gdCheckBoxClick(8, row, checked); });
          });
  connect(edtECaipname_, &QLineEdit::textEdited, this,
          [this](const QString& text) {
            // This event is forwarded without a redraw, so the text box keeps its cursor while the
            // user types.
            page_->edtECaipnameChange(text.toStdString());
          });
  connect(mMemo_, &QPlainTextEdit::textChanged, this, [this] {
    if (redrawing_) return;
    // QPlainTextEdit separates lines with '\n', but the model expects CR LF. For example, "a\nb"
    // becomes "a\r\nb". `Redraw` strips the '\r' again.
    std::string text = mMemo_->toPlainText().toStdString();
    std::string crlf;
    for (const char c : text)
      crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    page_->mMemoChange(crlf);
  });
  for (QWidget* picture :
       {static_cast<QWidget*>(Image1_), static_cast<QWidget*>(Image2_),
        static_cast<QWidget*>(group)}) {
    // The filter catches double-clicks on both pictures and on the group frame around them.
    picture->installEventFilter(this);
  }

  // The model is filled before the first drawing.
  page_->FormShow();
  Redraw();
}

DishPicturesView::~DishPicturesView() = default;

template <typename Event>
void DishPicturesView::On(Event event) {
  event();
  Redraw();
}

bool DishPicturesView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    On([&] { page_->Image1DblClick(); });
    // Returning true consumes the double-click, so the watched widget never handles it.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void DishPicturesView::RedrawGrid() {
  const DishPicturesState& s = page_->state();
  // One extra row, left blank, follows the dishes.
  gd_->setRowCount(static_cast<int>(s.rows.size()) + 1);
  for (int r = 0; r < static_cast<int>(s.rows.size()); ++r) {
    const DishPictureRow& row = s.rows[static_cast<std::size_t>(r)];
    gd_->setItem(r, 0, Cell(QString::number(row.number)));
    gd_->setItem(r, 1, Cell(Q(row.PID)));
    gd_->setItem(r, 2, Cell(Q(row.Name1)));
    gd_->setItem(r, 3, Cell(Q(row.Units)));
    gd_->setItem(r, 4, Cell(""));
    for (const auto& [column, text] :
         {std::pair{5, &row.picture}, {6, &row.media}}) {
      // The cell shows the file's name; its tip shows the whole path.
      QTableWidgetItem* item = Cell(Q(*text), true);
      item->setBackground(text->empty() ? Qt::white : QColor(Qt::yellow));
      item->setToolTip(Q(*text));
      gd_->setItem(r, column, item);
    }
    // A cell widget stays in place when a new item is set, so the previous delete button is
    // removed first and only recreated when the row allows deleting.
    gd_->removeCellWidget(r, 7);
    gd_->setItem(r, 7, Cell(""));
    if (row.can_delete) {
      auto* button = new QPushButton("删除");
      connect(button, &QPushButton::clicked, this,
              [this, r] { On([&] { page_->gdButtonClick(7, r); }); });
      gd_->setCellWidget(r, 7, button);
    }
    gd_->setItem(r, 8, CheckCell(row.hidden));
  }
  const int last = static_cast<int>(s.rows.size());
  // The trailing row is blanked and loses any button left from a grid that had more dishes.
  for (int c = 0; c < 9; ++c) gd_->setItem(last, c, Cell(""));
  gd_->removeCellWidget(last, 7);
  // At least as wide as the page asks, and wide enough for the names shown
  // with the cell's margins.
  const int margins = 2 * (gd_->style()->pixelMetric(
                               QStyle::PM_FocusFrameHMargin, nullptr, gd_) +
                           1) +
                      gd_->showGrid();
  // Each file column keeps its configured width unless a shown file name plus margins needs more.
  for (const int column : {5, 6}) {
    int width = kColumnWidths[column];
    for (int r = 0; r < gd_->rowCount(); ++r) {
      const QTableWidgetItem* item = gd_->item(r, column);
      if (item == nullptr) continue;
      width = std::max(width, gd_->fontMetrics().horizontalAdvance(
                                  ShownFileName(item->text())) +
                                  margins);
    }
    gd_->setColumnWidth(column, width);
  }
  // The selection is put back on column 1 of the model's current row. `redrawing_` keeps this from
  // being sent back as a selection event.
  if (s.current >= 0) gd_->setCurrentCell(s.current, 1);
}

void DishPicturesView::Redraw() {
  redrawing_ = true;
  const DishPicturesState& s = page_->state();
  // The combo is refilled only when the number of categories changes, so the user's open list is
  // not rebuilt on every redraw.
  if (cbCate_->count() != static_cast<int>(s.categories.size())) {
    cbCate_->clear();
    for (const std::string& name : s.categories) cbCate_->addItem(Q(name));
  }
  cbCate_->setCurrentIndex(s.category);
  btGoodCaip_->setText(Q(s.recommend_caption));
  btNewCaip_->setText(Q(s.dailynew_caption));
  edtX_->setText(Q(s.picture_width_text));
  edtY_->setText(Q(s.thumb_width_text));
  RedrawGrid();
  // Setting the same text again would move the cursor to the end while the user types, so text is
  // only set when it differs.
  if (edtECaipname_->text().toStdString() != s.english_name)
    edtECaipname_->setText(Q(s.english_name));
  std::string memo;
  // The model's CR LF memo is compared and shown with '\n' only, matching what `toPlainText`
  // returns.
  for (const char c : s.memo)
    if (c != '\r') memo += c;
  if (mMemo_->toPlainText().toStdString() != memo)
    mMemo_->setPlainText(Q(memo));
  Edit2_->setText(Q(s.media));
  // Hidden pictures keep their place, so the page does not jump.
  Image1_->setPixmap(s.picture_shown ? ToPixmap(s.picture) : QPixmap());
  Image2_->setPixmap(s.thumbnail_shown ? ToPixmap(s.thumbnail) : QPixmap());
  Label5_->setVisible(s.encrypted_shown);
  // Only from here on are signals forwarded to the model again.
  redrawing_ = false;
}

}  // namespace gateway::menuboard
