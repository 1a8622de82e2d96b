#include "patient/HelpTasks.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "broker/Rpcberr.h"

namespace qeld {
namespace {

struct TaskPage {
    HelpTask task;
    int page;
    std::string_view name;
};

// The page numbers are the file names under patient/help; they never change once given,
// since other windows keep them.
constexpr std::array<TaskPage, 11> kTaskPages{{
    {HelpTask::SigningOn, 3001, "signing-on"},
    {HelpTask::VerifyCode, 3002, "verify-code"},
    {HelpTask::ChoosingDivision, 3003, "division"},
    {HelpTask::FindingPatient, 3004, "finding-patient"},
    {HelpTask::PrePostReview, 3005, "prepost-review"},
    {HelpTask::AnnualReview, 3006, "annual-review"},
    {HelpTask::ReviewStatus, 3007, "review-status"},
    {HelpTask::AnnualScales, 3008, "annual-scales"},
    {HelpTask::PrintingSaving, 3011, "printing-saving"},
    {HelpTask::ConnectionLost, 3009, "connection-lost"},
    {HelpTask::Messages, 3010, "messages"},
}};

const TaskPage& Entry(HelpTask task) {
    return *std::find_if(kTaskPages.begin(), kTaskPages.end(),
                         [task](const TaskPage& t) { return t.task == task; });
}

}  // namespace

const std::vector<HelpTask>& AllHelpTasks() {
    static const std::vector<HelpTask> all = [] {
        std::vector<HelpTask> v;
        for (const TaskPage& t : kTaskPages) v.push_back(t.task);
        return v;
    }();
    return all;
}

int HelpPageOf(HelpTask task) { return Entry(task).page; }

std::string_view HelpTaskName(HelpTask task) { return Entry(task).name; }

std::optional<HelpTask> HelpTaskNamed(std::string_view name) {
    for (const TaskPage& t : kTaskPages)
        if (t.name == name) return t.task;
    return std::nullopt;
}

HelpTask HelpTaskOfError(int code, std::string_view action) {
    // The Windows Sockets codes of a connection that broke, was refused, could not be made
    // or did not answer within the call's time limit (10004).
    static constexpr int kConnectionCodes[] = {10004, 10050, 10051, 10052, 10053, 10054,
                                               10057, 10058, 10060, 10061, 10064, 10065,
                                               11001, 11002, 11003, 11004};
    if (action == "connection lost" ||
        std::find(std::begin(kConnectionCodes), std::end(kConnectionCodes), code) !=
            std::end(kConnectionCodes))
        return HelpTask::ConnectionLost;
    if (code == kmq::kErrSignOnFailed) return HelpTask::SigningOn;
    return HelpTask::Messages;
}

}  // namespace qeld
