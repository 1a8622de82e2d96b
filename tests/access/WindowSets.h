// The windows the access and layout walks open one by one.
#pragma once

#include <QWidget>
#include <memory>
#include <vector>

namespace kmq {
class TVCEdit;
}
namespace qeld {
class TQELD_frmAnnual;
}

namespace accesstest {

// Every window of the sign-on and the broker, unshown: the sign-on message, the verify-code
// change (over changer, which must outlive them), division choice, the sign-on dialog, the
// single sign-on confirmations, Connect To, New server, "Error Encountered" and the debug
// window.
std::vector<std::unique_ptr<QWidget>> SignOnAndBrokerWindows(kmq::TVCEdit& changer);

// Makes each page of the Annual window current in turn, sections 1 to 6 page by page and
// then the signature page, and calls visit(main page, page within it) on each.
void ForEachAnnualPage(qeld::TQELD_frmAnnual* w, const std::function<void(int, int)>& visit);

}  // namespace accesstest
