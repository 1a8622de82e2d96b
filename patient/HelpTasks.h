#pragma once
// The task pages of the help (signing on, finding a patient, recording a review, the
// messages, ...) and the stable names that reach them. A window that offers help for a task
// or for a failure (F1, a "Help" button beside an error text) asks for the page here, by
// task or by the broker error's code, instead of naming a page number. No Qt.

#include <optional>
#include <string_view>
#include <vector>

namespace qeld {

enum class HelpTask {
    SigningOn,
    VerifyCode,
    ChoosingDivision,
    FindingPatient,
    PrePostReview,
    AnnualReview,
    ReviewStatus,
    AnnualScales,
    PrintingSaving,
    ConnectionLost,
    Messages,
};

// Every task, in the order of the table of contents.
const std::vector<HelpTask>& AllHelpTasks();

// The help context (page number) of a task's page; pages ":/help/<number>.html".
int HelpPageOf(HelpTask task);

// The stable name of a task ("signing-on", "verify-code", "division", "finding-patient",
// "prepost-review", "annual-review", "review-status", "annual-scales", "printing-saving",
// "connection-lost", "messages"), and the task of a name (none for an unknown name). Windows
// outside the application's libraries name their task in the property kHelpTaskProperty
// (broker/HelpProperties.h).
std::string_view HelpTaskName(HelpTask task);
std::optional<HelpTask> HelpTaskNamed(std::string_view name);

// The page that explains a broker failure, by its code and failed step (EBrokerError's
// Code and Action): a lost, refused, unreachable or timed-out connection -> ConnectionLost;
// 20004 (sign-on not completed) -> SigningOn; anything else -> Messages.
HelpTask HelpTaskOfError(int code, std::string_view action = {});
inline int HelpPageOfError(int code, std::string_view action = {}) {
    return HelpPageOf(HelpTaskOfError(code, action));
}

}  // namespace qeld
