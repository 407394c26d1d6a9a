// TableListView: qvTableList's dialog on screen: the tables with an open bill,
// one row each. Over TableListForm; GUI thread only.
#pragma once

#include "backoffice/companions/companion_view.h"
#include "backoffice/companions/table_list_form.h"

class QTableWidget;

namespace backoffice::companions {

class TableListView final : public CompanionView {
 public:
  // `form` has run its FormCreate and must outlive the view.
  explicit TableListView(TableListForm& form, QWidget* parent = nullptr);

 private:
  void Redraw();

  TableListForm& form_;
  QTableWidget* tables_ = nullptr;
};

}  // namespace backoffice::companions
