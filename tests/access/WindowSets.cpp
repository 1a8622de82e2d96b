/*
 * Builds the sign-on and broker windows with sample arguments and steps the Annual window through
 * its pages for a caller's callback. Nothing is shown or checked here: the caller shows a window,
 * then audits it.
 */
#include "tests/access/WindowSets.h"

#include <QStackedWidget>

#include "broker/AddServer.h"
#include "broker/Rpcconf1.h"
#include "broker/fDebugInfo.h"
#include "broker/fRPCBErrMsg.h"
#include "review/QELD_uMain.h"
#include "signon/Loginfrm.h"
#include "signon/SelDiv.h"
#include "signon/VCEdit.h"
#include "signon/fConfirmMapping.h"
#include "signon/fESSOConf.h"
#include "signon/fSgnonDlg.h"
#include "signon/frmSignonMessage.h"

namespace accesstest {

// The caller owns the windows through the returned pointers, and they are destroyed with the
// vector.
std::vector<std::unique_ptr<QWidget>> SignOnAndBrokerWindows(kmq::TVCEdit& changer) {
    std::vector<std::unique_ptr<QWidget>> windows;
    windows.emplace_back(new kmq::TfrmSignonMsg);
    windows.emplace_back(new kmq::TfrmVCEdit(changer));
    windows.emplace_back(new kmq::TSelDivForm({"2", "1^500^NORTH", "2^400^SOUTH^1"}, 2));
    windows.emplace_back(new kmq::TfrmSignonDialog);
    windows.emplace_back(new kmq::TfrmConfirmMapping("DEMO,USER"));
    windows.emplace_back(new kmq::TfrmESSOConf("DEMO,USER", "demo"));
    windows.emplace_back(new kmq::TrpcConfig);
    windows.emplace_back(new kmq::TfrmAddServer);
    windows.emplace_back(new kmq::TfrmErrMsg);
    windows.emplace_back(new kmq::TfrmDebugInfo);
    return windows;
}

// The pages must be built before the counts are read. The window is left on its last page.
void ForEachAnnualPage(qeld::TQELD_frmAnnual* w, const std::function<void(int, int)>& visit) {
    w->EnsurePagesBuilt();
    for (int main = 0; main < w->pageControlMain->count(); ++main) {
        w->pageControlMain->setCurrentIndex(main);
        // Only main pages 0 to 5 have an inner stack; any later one is visited once, with page 0.
        QStackedWidget* pc = main < 6 ? w->PCSection[main] : nullptr;
        const int pages = pc ? pc->count() : 1;
        for (int p = 0; p < pages; ++p) {
            if (pc) pc->setCurrentIndex(p);
            visit(main, p);
        }
    }
}

}  // namespace accesstest
