#pragma once
// TVersionInfo: the program's version values (company, file version, product name, release
// date, namespace, ...) and the texts made from the file version. The values are compiled
// in at build time from the CMake project; they stand in for a version resource of the
// executable. Other files have no version values: every value then reads as empty.
//
// Linked controls show one value each; setting a link refreshes all of them. A linked
// control that is destroyed is forgotten.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <array>
#include <string>

#include "app/QELD_uVersion_logic.h"

namespace qeld {

class TVersionInfo : public QObject {
    Q_OBJECT
public:
    explicit TVersionInfo(QObject* owner = nullptr);
    ~TVersionInfo() override;

    static constexpr unsigned kLanguageKey = 0x040904E4;  // US English, code page 1252
    unsigned LanguageKey() const { return m_languageKey; }

    // An empty name stands for the executable itself.
    std::string FileName() const { return m_fileName; }
    void SetFileName(const std::string& name);
    int BufferSize() const { return m_bufferSize; }

    std::string GetValue(int index) const;  // index 1..11
    std::string VersionText() const;
    std::string PatchText() const;
    bool HasBuildNumber() const;
    QDateTime ExeFileDate() const;

    // The linked controls, by value index (CtlCompanyName is 1, ... CtlNXNamespace 11).
    void SetCtl(int index, QWidget* control);
    QWidget* Ctl(int index) const;
    void SetCtlCompanyName(QWidget* c) { SetCtl(viCompanyName, c); }
    void SetCtlFileDescription(QWidget* c) { SetCtl(viFileDescription, c); }
    void SetCtlFileVersion(QWidget* c) { SetCtl(viFileVersion, c); }
    void SetCtlInternalName(QWidget* c) { SetCtl(viInternalName, c); }
    void SetCtlLegalCopyRight(QWidget* c) { SetCtl(viLegalCopyRight, c); }
    void SetCtlOriginalFileName(QWidget* c) { SetCtl(viOriginalFileName, c); }
    void SetCtlProductName(QWidget* c) { SetCtl(viProductName, c); }
    void SetCtlProductVersion(QWidget* c) { SetCtl(viProductVersion, c); }
    void SetCtlComments(QWidget* c) { SetCtl(viComments, c); }
    void SetCtlNXReleaseDate(QWidget* c) { SetCtl(viNXReleaseDate, c); }
    void SetCtlNXNamespace(QWidget* c) { SetCtl(viNXNamespace, c); }

private:
    void LoadResource();
    void RefreshControls();

    unsigned m_languageKey;
    std::string m_fileName;
    int m_bufferSize = 0;
    std::array<std::string, kVersionKeyCount> m_values;
    std::array<QPointer<QWidget>, kVersionKeyCount> m_controls;
};

}  // namespace qeld
