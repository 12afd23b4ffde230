/*
 * Builds one control for each readable setting of the sky keyframer and adds a status line, the
 * texture folders and a reload button below. The controls hold no keyframer: their read and write
 * functions ask the time line for the current one at each call. updateStatus reads the same
 * keyframer and must be called again when the time changes, while the folder list is only
 * displayed here.
 */
#include "skyeditwidget.h"

#include "platform/sky/skykeyframer.h"
#include "skytimelinewidget.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

using orvel::sky::NamedValue;
using orvel::sky::SkyKeyframer;

namespace
{
// Passed to RangeFor with the name of each setting. The limits of SubdivisionMethod (0 to 2) and
// RecalculationMode (0 to 1) match the three and two choice names given in the constructor, so a
// new choice needs both places changed.
const std::vector<PropertyEditWidget::Hint> kHints = {
    {"Latitude", -90.0, 90.0},
    {"MaxAltitudeKm", 1.0, 400.0, true},
    {"StartDayOfYear", 0.0, 364.0},
    {"SubdivisionMethod", 0.0, 2.0},
    {"NumSubdivisions", 1.0, 1000.0},
    {"RecalculationMode", 0.0, 1.0},
};

// Takes the z component of a unit vector: 0.5 gives 30 degrees. The clamp is needed because
// rounding can leave z just above 1, where asin gives NaN.
double ElevationDegrees(float z) { return std::asin(std::clamp(double(z), -1.0, 1.0)) * 180.0 / 3.14159265358979; }
} // namespace

SkyEditWidget::SkyEditWidget(QWidget* parent) : PropertyEditWidget(parent)
{
    SetSettingsPrefix("skyEdit");
    for (const std::vector<NamedValue>* list : {&SkyKeyframer::GetNamedValues(), &orvel::sky::BaseKeyframer::GetNamedValues()})
    {
        for (const NamedValue& v : *list)
        {
            // A synonym is registered under the name it stands for and gets no second control.
            if (v.synonymOf)
            {
                AddSynonym(v.name, v.synonymOf);
                continue;
            }
            if (v.setOnly || QLatin1String(v.name) == QLatin1String("Time"))
                continue;
            // The read and write functions outlive this loop, so each captures its own copy of the
            // name.
            const std::string name = v.name;
            const Kind kind =
                v.kind == NamedValue::Float ? Kind::Float : v.kind == NamedValue::Int ? Kind::Int : Kind::Bool;
            Range range = RangeFor(v.name, kind, kHints);
            if (name == "SubdivisionMethod")
                range.names = QStringList{tr("Uniform over loop"), tr("Uniform per day"), tr("Real time")};
            else if (name == "RecalculationMode")
                range.names = QStringList{tr("Recalculate"), tr("Smoothed")};
            // Without a time line or sky the result is an invalid QVariant, which differs from a
            // real value of 0. Bool settings have no accessor of their own here: they are read
            // with GetInt, and written below as 1 or 0.
            Reader read = [this, name, kind]() -> QVariant {
                const SkyKeyframer* sky = timeline ? timeline->GetSkyKeyframer() : nullptr;
                if (!sky)
                    return {};
                if (kind == Kind::Float)
                    return QVariant(sky->GetFloat(name.c_str()));
                if (kind == Kind::Int)
                    return QVariant(sky->GetInt(name.c_str()));
                return QVariant(sky->GetInt(name.c_str()) != 0);
            };
            Writer write = [this, name, kind](const QVariant& value) {
                SkyKeyframer* sky = timeline ? timeline->GetSkyKeyframer() : nullptr;
                if (!sky)
                    return;
                if (kind == Kind::Float)
                    sky->SetFloat(name.c_str(), value.toFloat());
                else if (kind == Kind::Int)
                    sky->SetInt(name.c_str(), value.toInt());
                else
                    sky->SetInt(name.c_str(), value.toBool() ? 1 : 0);
            };
            AddValue(v.name, kind, range, tr("Sky setting %1").arg(v.name), std::move(read), std::move(write));
        }
    }

    status = new QLabel(this);
    status->setObjectName("status");
    folders = new QLabel(this);
    folders->setObjectName("textureFolders");
    folders->setWordWrap(true);
    reload = new QPushButton(tr("Reload Textures"), this);
    reload->setObjectName("reloadTextures");
    connect(reload, &QPushButton::clicked, this, &SkyEditWidget::reloadTextures);
    ExtraLayout()->addWidget(status);
    ExtraLayout()->addWidget(folders);
    ExtraLayout()->addWidget(reload);
    // Needs the status label, so it comes after the label is made.
    updateStatus();
}

bool SkyEditWidget::HasTarget() const { return timeline && timeline->GetSkyKeyframer(); }

void SkyEditWidget::setTexturePaths(const std::vector<std::string>& paths)
{
    textureFolders.clear();
    for (const std::string& p : paths)
        textureFolders << QString::fromStdString(p);
    folders->setText(tr("Texture folders: %1").arg(textureFolders.isEmpty() ? tr("none") : textureFolders.join("; ")));
}

void SkyEditWidget::updateStatus()
{
    const SkyKeyframer* sky = timeline ? timeline->GetSkyKeyframer() : nullptr;
    if (!sky)
    {
        status->setText(tr("No sky"));
        return;
    }
    const double t = sky->GetTimeDays();
    const double day = std::floor(t);
    // Rounds to whole minutes: a daytime of 0.75 gives 1080, shown as 18:00. A daytime of 0.9999
    // rounds to 1440, which the modulo turns into 00:00 instead of 24:00.
    const int minutes = int(std::lround(double(sky->GetDaytime(t)) * 1440.0)) % 1440;
    status->setText(tr("Day %1, %2:%3  Sun %4\u00b0  Moon %5\u00b0")
                        .arg(qint64(day))
                        .arg(minutes / 60, 2, 10, QChar('0'))
                        .arg(minutes % 60, 2, 10, QChar('0'))
                        .arg(ElevationDegrees(sky->GetDirectionToSun().z), 0, 'f', 1)
                        .arg(ElevationDegrees(sky->GetDirectionToMoon().z), 0, 'f', 1));
}

QString SkyEditWidget::statusText() const { return status->text(); }
