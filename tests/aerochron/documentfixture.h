#pragma once
// What the document, undo and settings tests share: filling the main window's sequence with every kind
// of content, the sequence as text (to compare two states), whole files, the warnings on the log and the
// recent-file list, and a folder of its own for each test.
#include "logcapture.h"

#include "applications/aerochron/editorstatics.h"
#include "applications/aerochron/mainwindow.h"
#include "clouds/keyframes/cloudkeyframe.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/keyframes/environment.h"
#include "platform/crossplatform/textfile.h"
#include "platform/sky/binarystream.h"
#include "platform/sky/skykeyframer.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <cerrno>
#include <string>

namespace aerochron::test
{
// Brings the main window's sequence to the state that a load gives it, so that states before and after a
// load compare equal: a new Environment's cloud keyframers start with a viscosity of 0, outside the
// setting's range (1 to 1), which any load makes 1; and the controls hand their values (the number of
// cloud slices) to the sequence whenever they are refreshed, as every load does.
inline void SettleSequence(MainWindow& window)
{
    aerochron::environment->cloudKeyframer->SetViscosity(1.0f);
    aerochron::environment->cloud2DKeyframer->SetViscosity(1.0f);
    window.refreshControls(false);
}

// Fills the window's sequence: sky keyframes, cloud keyframes of both layers with a mask and a
// precipitation region, a storm and a keyframer setting; `variant` makes different contents. Then settles it.
inline void FillSequence(MainWindow& window, int variant = 0)
{
    orvel::clouds::Environment& environment = *aerochron::environment;
    const float shift = 0.01f * float(variant);
    environment.skyKeyframer->InsertKeyframe(0.2f + shift);
    orvel::clouds::CloudKeyframe* keyframe = environment.cloudKeyframer->InsertKeyframe(0.4f + shift);
    keyframe->cloudiness = 0.6f;
    keyframe->SetMask(3, orvel::clouds::Mask{1.0f + shift, 2.0f, 5.0f, 0.5f});
    keyframe->precipitationRegion.regional = true;
    keyframe->precipitationRegion.rainCentreKm = vec2(3.0f, -4.0f);
    environment.cloud2DKeyframer->InsertKeyframe(0.5f + shift);
    environment.cloudKeyframer->AddStorm(0.3f, 0.5f, vec2(5.0f, 5.0f), 8.0f + shift);
    environment.cloudKeyframer->SetWindSpeed(12.5f + shift);
    SettleSequence(window);
}

// The sequence's text elements (what a text save writes after the camera).
inline std::string SequenceText(const orvel::clouds::Environment& environment)
{
    orvel::crossplatform::TextFileOutput output(nullptr);
    environment.SaveToText(output);
    return output.getText();
}

inline QByteArray SequenceBytes(const orvel::clouds::Environment& environment)
{
    orvel::sky::ChunkInputOutput bytes(nullptr);
    environment.Save(bytes);
    return QByteArray(reinterpret_cast<const char*>(bytes.GetData()), int(bytes.GetSize()));
}

inline QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The warnings written on the log since the capture began.
inline int Warnings()
{
    const std::string text = LogCapture::Text();
    int count = 0;
    for (size_t at = text.find(": warning "); at != std::string::npos; at = text.find(": warning ", at + 1))
        ++count;
    return count;
}

// Those of them that the editor itself wrote.
inline int EditorWarnings()
{
    const std::string text = LogCapture::Text();
    int count = 0;
    for (size_t at = text.find("applications/aerochron/"); at != std::string::npos;
         at = text.find("applications/aerochron/", at + 1))
        if ((at == 0 || text[at - 1] == '\n') && text.compare(text.find(')', at), 11, "): warning ") == 0)
            ++count;
    return count;
}

inline QSettings RecentSettings(const MainWindow& window)
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, "Orvel", window.settingsApplicationName() + " Recent");
}

inline QStringList RecentFiles(const MainWindow& window)
{
    return RecentSettings(window).value("recentFileList").toStringList();
}

// Empties and removes both settings files of an application name.
inline void ClearSettings(const QString& applicationName)
{
    for (const QString& name : {applicationName, applicationName + " Recent"})
    {
        QString path;
        {
            QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Orvel", name);
            settings.clear();
            settings.sync();
            path = settings.fileName();
        }
        QFile::remove(path);
    }
    errno = 0; // a file that was not there is no fault of the editor's
}
} // namespace aerochron::test
