/*
 * This widget shows the MenusPage state in three columns: the menu grid with its entry box, the
 * category tree with its move and save buttons, and the dish grid with 全选 and 全消. Each widget
 * signal calls the matching page event through On, which then redraws every widget from the page's
 * state. While Redraw runs, redrawing_ makes the handlers ignore the signals that its own setItem
 * and setCurrentCell calls fire; without it, each CheckCell would rewrite the dish file and each
 * current cell would reselect the menu. Edits to the menu grid and tree selections reach the page
 * without a redraw, so they do not rebuild the widgets.
 */
#include "gateway/menuboard/menus_view.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "gateway/menuboard/grid_cells_internal.h"

namespace gateway::menuboard {
namespace {

// A grid whose column `stretched` takes the width the others leave, so the
// header spans the grid.
QTableWidget* Grid(const char* name, const QStringList& headers,
                   const std::vector<int>& widths, int stretched) {
  // The grid starts with no rows; Redraw sets the row count.
  auto* grid = new QTableWidget(0, static_cast<int>(headers.size()));
  grid->setObjectName(name);
  grid->setHorizontalHeaderLabels(headers);
  for (std::size_t c = 0; c < widths.size(); ++c)
    grid->setColumnWidth(static_cast<int>(c), widths[c]);
  // The stretched column ignores its set width and takes the space left over.
  grid->horizontalHeader()->setSectionResizeMode(stretched,
                                                 QHeaderView::Stretch);
  grid->verticalHeader()->setVisible(false);
  grid->verticalHeader()->setDefaultSectionSize(24);
  grid->setWordWrap(false);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  // One whole row at a time, matching the single selected menu of the model.
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  return grid;
}

QPushButton* Button(const char* name, const char* text) {
  auto* button = new QPushButton(text);
  button->setObjectName(name);
  return button;
}

}  // namespace

MenusView::MenusView(platform::core::Mutex& request_lock,
                     platform::prompt::Prompts& prompts, QWidget* parent)
    : QWidget(parent),
      page_(std::make_unique<MenusPage>(request_lock, prompts)) {
  setObjectName("多菜谱");
  // 菜品: the number of dishes, up to four digits.
  sgCaipu_ =
      Grid("sgCaipu", {"", "编码", "菜谱名称", "菜品"}, {24, 60, 110, 56}, 2);
  edtCaipuid_ = new QLineEdit;
  edtCaipuid_->setObjectName("edtCaipuid");
  // Four characters, as the label says; the model still cuts the code to 5 GBK bytes.
  edtCaipuid_->setMaxLength(4);
  edtCaipuMC_ = new QLineEdit;
  edtCaipuMC_->setObjectName("edtCaipuMC");
  auto* btNewCaipu = Button("btNewCaipu", "新增");
  auto* Button11 = Button("Button11", "删除");
  auto* entry = new QGroupBox("请输入菜谱编号和名称");
  auto* entry_layout = new QGridLayout(entry);
  entry_layout->addWidget(new QLabel("菜谱编号（4位）："), 0, 0);
  entry_layout->addWidget(edtCaipuid_, 0, 1);
  entry_layout->addWidget(new QLabel("菜谱名称（10位）："), 1, 0);
  entry_layout->addWidget(edtCaipuMC_, 1, 1);
  auto* entry_buttons = new QHBoxLayout;
  entry_buttons->addWidget(btNewCaipu);
  entry_buttons->addWidget(Button11);
  entry_layout->addLayout(entry_buttons, 2, 0, 1, 2);
  auto* menus = new QVBoxLayout;
  menus->addWidget(new QLabel("选择菜谱："));
  menus->addWidget(sgCaipu_, 1);
  menus->addWidget(entry);

  tvCate_ = new QTreeWidget;
  tvCate_->setObjectName("tvCate");
  tvCate_->setHeaderHidden(true);
  auto* Button17 = Button("Button17", "上移");
  auto* Button18 = Button("Button18", "下移");
  auto* Button19 = Button("Button19", "保存");
  auto* tree_buttons = new QHBoxLayout;
  tree_buttons->addWidget(Button17);
  tree_buttons->addWidget(Button18);
  tree_buttons->addWidget(Button19);
  auto* categories = new QVBoxLayout;
  categories->addWidget(new QLabel("关联菜谱类别："));
  categories->addWidget(tvCate_, 1);
  categories->addLayout(tree_buttons);

  sgCaip_ = Grid("sgCaip", {"", "编码", "菜品名称", "单位", "选中"},
                 {30, 63, 120, 40, 44}, 2);
  // Only check states change in this grid; its text cannot be edited.
  sgCaip_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  auto* Button12 = Button("Button12", "全选");
  auto* Button13 = Button("Button13", "全消");
  auto* dish_buttons = new QHBoxLayout;
  dish_buttons->addWidget(Button12);
  dish_buttons->addWidget(Button13);
  dish_buttons->addStretch();
  auto* dishes = new QVBoxLayout;
  dishes->addWidget(new QLabel("关联菜谱菜品："));
  dishes->addWidget(sgCaip_, 1);
  dishes->addLayout(dish_buttons);

  auto* layout = new QHBoxLayout(this);
  // Stretch factors 3:2:4 share the width among menus, categories and dishes.
  layout->addLayout(menus, 3);
  layout->addLayout(categories, 2);
  layout->addLayout(dishes, 4);

  // Only the first argument of currentCellChanged, the new row, is taken; -1 means no current cell
  // and is ignored.
  connect(sgCaipu_, &QTableWidget::currentCellChanged, this, [this](int row) {
    if (!redrawing_ && row >= 0) On([&] { page_->sgCaipuSelectCell(row); });
  });
  // No redraw follows, so the grid keeps the text as typed.
  connect(sgCaipu_, &QTableWidget::itemChanged, this,
          [this](QTableWidgetItem* item) {
            if (redrawing_) return;
            page_->sgCaipuSetEditText(item->column(), item->row(),
                                      item->text().toStdString());
          });
  connect(sgCaip_, &QTableWidget::itemChanged, this,
          [this](QTableWidgetItem* item) {
            // itemChanged fires for every column, so only the check column goes on.
            if (redrawing_ || item->column() != 4) return;
            const int row = item->row();
            const bool checked = item->checkState() == Qt::Checked;
            On([&] { page_->sgCaipCheckBoxClick(4, row, checked); });
          });
  connect(btNewCaipu, &QPushButton::clicked, this, [this] {
    On([&] {
      // Both texts are read at the time of the click.
      page_->btNewCaipuClick(edtCaipuid_->text().toStdString(),
                             edtCaipuMC_->text().toStdString());
    });
  });
  connect(Button11, &QPushButton::clicked, this,
          [this] { On([&] { page_->Button11Click(); }); });
  connect(Button12, &QPushButton::clicked, this,
          [this] { On([&] { page_->Button12Click(); }); });
  connect(Button13, &QPushButton::clicked, this,
          [this] { On([&] { page_->Button13Click(); }); });
  connect(
      tvCate_, &QTreeWidget::currentItemChanged, this,
      [this](QTreeWidgetItem* item) {
        if (redrawing_) return;
        // The node index comes from the UserRole data that Redraw stored; a null item gives -1.
        page_->tvCateChange(item ? item->data(0, Qt::UserRole).toInt() : -1);
      });
  connect(Button17, &QPushButton::clicked, this,
          [this] { On([&] { page_->Button17Click(); }); });
  connect(Button18, &QPushButton::clicked, this,
          [this] { On([&] { page_->Button18Click(); }); });
  connect(Button19, &QPushButton::clicked, this,
          [this] { On([&] { page_->Button19Click(); }); });

  // The page loads its state first, and then the first drawing shows it.
  page_->FormShow();
  Redraw();
}

MenusView::~MenusView() = default;

template <typename Event>
void MenusView::On(Event event) {
  // A redraw follows every event, even one that only showed a prompt.
  event();
  Redraw();
}

void MenusView::Redraw() {
  redrawing_ = true;
  const MenusState& s = page_->state();
  // Each row's items are replaced by setItem, so old cells never stay behind.
  sgCaipu_->setRowCount(static_cast<int>(s.menus.size()));
  for (int r = 0; r < static_cast<int>(s.menus.size()); ++r) {
    const MenuRow& menu = s.menus[static_cast<std::size_t>(r)];
    sgCaipu_->setItem(r, 0, Cell(""));
    sgCaipu_->setItem(r, 1, Cell(Q(menu.code), true));
    sgCaipu_->setItem(r, 2, Cell(Q(menu.name), true));
    sgCaipu_->setItem(r, 3, Cell(Q(menu.dish_count), true));
  }
  // The model's menu row is marked current again after the rows were replaced.
  if (s.menu >= 0) sgCaipu_->setCurrentCell(s.menu, 1);

  // One blank row beyond the dishes, filled across all 5 columns below.
  sgCaip_->setRowCount(static_cast<int>(s.dishes.size()) + 1);
  for (int r = 0; r < static_cast<int>(s.dishes.size()); ++r) {
    const MenuDishRow& dish = s.dishes[static_cast<std::size_t>(r)];
    sgCaip_->setItem(r, 0, Cell(QString::number(dish.number)));
    sgCaip_->setItem(r, 1, Cell(Q(dish.PID)));
    sgCaip_->setItem(r, 2, Cell(Q(dish.Name1)));
    sgCaip_->setItem(r, 3, Cell(Q(dish.Units)));
    sgCaip_->setItem(r, 4, CheckCell(dish.selected));
  }
  const int last = static_cast<int>(s.dishes.size());
  for (int c = 0; c < 5; ++c) sgCaip_->setItem(last, c, Cell(""));

  tvCate_->clear();
  // Children are attached to items[parent], so CategoryTreeOrder has to reach each parent before
  // its children.
  std::vector<QTreeWidgetItem*> items(s.tree.nodes.size(), nullptr);
  for (const auto& [node, depth] : CategoryTreeOrder(s.tree)) {
    const CategoryNode& category = s.tree.nodes[static_cast<std::size_t>(node)];
    QTreeWidgetItem* item =
        category.parent < 0
            ? new QTreeWidgetItem(tvCate_)
            : new QTreeWidgetItem(
                  items[static_cast<std::size_t>(category.parent)]);
    item->setText(0, Q(category.name));
    // tvCateChange reads this index back when the current item changes.
    item->setData(0, Qt::UserRole, node);
    items[static_cast<std::size_t>(node)] = item;
    // The model's selected node becomes the tree's current item again.
    if (node == s.node) tvCate_->setCurrentItem(item);
  }
  tvCate_->expandAll();
  // Cleared only at the end, after every signal fired by the redraw has been ignored.
  redrawing_ = false;
}

}  // namespace gateway::menuboard
