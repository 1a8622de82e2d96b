/*
 * Holds the version values for one file name and passes them to labels and other linked controls.
 * SetFileName leads to LoadResource, which clears the old values, copies the compiled ones if the
 * name means the running executable, and then refreshes the controls. GetValue is the common way
 * to read them; the version and patch texts are made from its results on each call.
 */
#include "app/QELD_uVersion.h"

#include <QFileInfo>
#include <QVariant>

#include "app/QELD_uAPI.h"
#include "app/QELD_uVersion_values.h"

namespace qeld {
TVersionInfo::TVersionInfo(QObject* owner) : QObject(owner), m_languageKey(kLanguageKey) {
    SetFileName("");
}

TVersionInfo::~TVersionInfo() = default;

void TVersionInfo::SetFileName(const std::string& name) {
    m_fileName = name.empty() ? FromQ(ExecutableFileName()) : name;
    LoadResource();
}

void TVersionInfo::LoadResource() {
    m_values = {};
    m_bufferSize = 0;
    // Only the executable carries version values (compiled in); any other file has none.
    const QFileInfo exe(ExecutablePath());
    const QString asked = ToQ(m_fileName);
    // A bare file name matches whatever the working directory is; any other name is made absolute
    // against the working directory and must equal the executable's path.
    const bool isExecutable =
        asked == exe.fileName() || QFileInfo(asked).absoluteFilePath() == exe.absoluteFilePath();
    if (isExecutable) {
        for (int i = 0; i < kVersionKeyCount; ++i) {
            m_values[size_t(i)] = kCompiledVersionValues[i];
            // The extra 1 per value keeps the size above zero even if every value is empty: eleven
            // empty values give 11. GetValue relies on this, as zero means nothing was loaded.
            m_bufferSize += int(m_values[size_t(i)].size()) + 1;
        }
    }
    // This runs for a foreign file too, so linked controls are emptied rather than left with old
    // values.
    RefreshControls();
}

std::string TVersionInfo::GetValue(int index) const {
    if (m_bufferSize <= 0 || index < 1 || index > kVersionKeyCount) return {};
    return m_values[size_t(index - 1)];
}

std::string TVersionInfo::VersionText() const { return VersionTextOf(GetValue(viFileVersion)); }

std::string TVersionInfo::PatchText() const {
    return PatchTextOf(GetValue(viFileVersion), GetValue(viNXNamespace));
}

bool TVersionInfo::HasBuildNumber() const { return HasBuildNumberOf(GetValue(viFileVersion)); }

QDateTime TVersionInfo::ExeFileDate() const { return QFileInfo(ExecutablePath()).lastModified(); }

void TVersionInfo::SetCtl(int index, QWidget* control) {
    if (index < 1 || index > kVersionKeyCount) return;
    // A null control removes the link; the control linked before keeps its last text but is no
    // longer refreshed.
    m_controls[size_t(index - 1)] = control;
    RefreshControls();
}

QWidget* TVersionInfo::Ctl(int index) const {
    return index >= 1 && index <= kVersionKeyCount ? m_controls[size_t(index - 1)].data() : nullptr;
}

void TVersionInfo::RefreshControls() {
    for (int i = 1; i <= kVersionKeyCount; ++i) {
        QWidget* w = m_controls[size_t(i - 1)].data();
        if (!w) continue;
        const QString value = ToQ(GetValue(i));
        // "text" is what labels, buttons and edits show; a group box shows its "title".
        if (w->metaObject()->indexOfProperty("text") >= 0)
            w->setProperty("text", value);
        else if (w->metaObject()->indexOfProperty("title") >= 0)
            w->setProperty("title", value);
    }
}

}  // namespace qeld
