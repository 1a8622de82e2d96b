#pragma once
// Test helpers for the long-list controls: a server stand-in over the synthetic million that
// answers OnNeedData with one batch through AddPage and records every request.
#include <QString>
#include <vector>

#include "controls/LXCtrls.h"
#include "controls/demo/SyntheticNames.h"

namespace lxtest {

struct Request {
    QString startFrom;
    int direction = 0;
    int insertAt = 0;
    int held = 0;  // items in the list when the request came
};

// Answers the list's (or the combo's) paging requests from the synthetic million.
class Feeder {
public:
    explicit Feeder(const kmq::lx::SyntheticNames& names = kmq::lx::SyntheticNames::Million())
        : m_names(names) {}

    kmq::TLXNeedDataEvent Handler(kmq::TLXListBox* list) {
        return [this, list](QObject*, const QString& start, int dir, int at) {
            requests.push_back({start, dir, at, list->Count()});
            if (answer) list->AddPage(m_names.Fetch(start.toLatin1().toStdString(), dir));
        };
    }
    kmq::TLXNeedDataEvent Handler(kmq::TLXComboBox* combo) {
        return [this, combo](QObject* sender, const QString& start, int dir, int at) {
            senders.push_back(sender);
            requests.push_back({start, dir, at, combo->List()->Count()});
            if (answer) combo->AddPage(m_names.Fetch(start.toLatin1().toStdString(), dir));
        };
    }
    const kmq::lx::SyntheticNames& names() const { return m_names; }

    std::vector<Request> requests;
    std::vector<QObject*> senders;
    bool answer = true;

private:
    const kmq::lx::SyntheticNames& m_names;
};

// The name (piece 2) of a record.
inline QString NameOf(const QString& record) { return record.section(QLatin1Char('^'), 1, 1); }

}  // namespace lxtest
