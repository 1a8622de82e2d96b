#include "app/QELD_uVersion.h"

#include <QFileInfo>
#include <QVariant>

#include "app/QELD_uAPI.h"
#include "app/QELD_uVersion_values.h"
#include "broker/MFunStr.h"

namespace qeld {
namespace {

constexpr const char* kKeyNames[kVersionKeyCount] = {
    "CompanyName",  "FileDescription", "FileVersion", "InternalName",
    "LegalCopyRight", "OriginalFileName", "ProductName", "ProductVersion",
    "Comments",     "NXReleaseDate",   "NXNamespace",
};

// Part n of the file version as a number; -1 when it is missing or not a number.
int VersionPart(const std::string& fileVersion, int n) {
    const std::string part = kmq::Piece(fileVersion, ".", n);
    if (part.empty()) return -1;
    const int v = StrToIntDef(part, -1);
    return v;
}

}  // namespace

const char* VersionKeyName(int index) {
    return index >= 1 && index <= kVersionKeyCount ? kKeyNames[index - 1] : "";
}

std::string VersionTextOf(const std::string& fileVersion) {
    std::string text = kmq::Piece(fileVersion, ".", 1, 2);
    const int third = VersionPart(fileVersion, 3);
    const int fourth = VersionPart(fileVersion, 4);
    if (third <= 0 && fourth > 0) text += "T" + std::to_string(fourth);
    return text;
}

std::string PatchTextOf(const std::string& fileVersion, const std::string& nxNamespace) {
    const int third = VersionPart(fileVersion, 3);
    if (third <= 0) return {};
    std::string text = nxNamespace + "*" + VersionTextOf(fileVersion) + "*" + std::to_string(third);
    const int fourth = VersionPart(fileVersion, 4);
    if (fourth > 0) text += "*" + std::to_string(fourth);
    return text;
}

bool HasBuildNumberOf(const std::string& fileVersion) { return VersionPart(fileVersion, 4) > 0; }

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
    const bool isExecutable =
        asked == exe.fileName() || QFileInfo(asked).absoluteFilePath() == exe.absoluteFilePath();
    if (isExecutable) {
        for (int i = 0; i < kVersionKeyCount; ++i) {
            m_values[size_t(i)] = kCompiledVersionValues[i];
            m_bufferSize += int(m_values[size_t(i)].size()) + 1;
        }
    }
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
