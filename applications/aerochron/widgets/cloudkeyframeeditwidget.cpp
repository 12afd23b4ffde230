/*
 * Builds the form from the cloud keyframe's own table of named values: the constructor walks the
 * table once and registers a reader and a writer for each value that gets a control. These
 * closures hold the value's name and kind, not a keyframe, and ask the timeline for the selection
 * each time they run. A change of selection therefore needs no new controls.
 */
#include "cloudkeyframeeditwidget.h"

#include "clouds/keyframes/cloudkeyframe.h"
#include "skytimelinewidget.h"

#include <QCheckBox>
#include <QVBoxLayout>

using orvel::clouds::CloudKeyframe;
using orvel::sky::NamedValue;

namespace
{
// Rounded down, so the top of the slider stays just below a full turn.
constexpr double kTwoPi = 6.2831853;

// Ranges found by name through RangeFor, so an entry has an effect only if its spelling matches
// the named value. Values in two units need matching entries: cloudWidth runs from 1 to 1000 and
// cloudWidthMetres from 1000 to 1000000.
const std::vector<PropertyEditWidget::Hint> kHints = {
    {"cloudiness", 0.0, 1.0},
    {"distributionBaseLayer", 0.0, 1.0},
    {"distributionTransition", 0.0, 1.0},
    {"upperDensity", 0.0, 1.0},
    {"windSpeed", 0.0, 100.0},
    {"windDirection", 0.0, kTwoPi},
    {"windHeadingDegrees", 0.0, 360.0},
    {"persistence", 0.0, 1.0},
    {"cloudBase", 0.0, 20.0},
    {"cloudHeight", 0.1, 20.0},
    {"cloudWidth", 1.0, 1000.0, true},
    {"cloudWidthMetres", 1000.0, 1000000.0, true},
    {"directLight", 0.0, 4.0},
    {"indirectLight", 0.0, 4.0},
    {"ambientLight", 0.0, 4.0},
    {"lightAsymmetry", 0.0, 0.999},
    {"precipitation", 0.0, 1.0},
    {"fractalWavelength", 1.0, 200.0, true},
    {"fractalAmplitude", 0.0, 5.0},
    {"edgeSharpness", 0.0, 1.0},
    {"churn", 0.0, 10.0},
    {"extinction", 0.0001, 0.1, true},
    {"rainToSnow", 0.0, 1.0},
    {"precipitationWindEffect", 0.0, 1.0},
    {"precipitationWaver", 0.0, 2.0},
    {"diffusivity", 0.0001, 1.0, true},
    {"godrayStrength", 0.0, 1.0},
    {"baseNoiseFactor", 0.0, 1.0},
    {"offsetx", -100000.0, 100000.0},
    {"offsety", -100000.0, 100000.0},
    {"rainCentreXKm", -500.0, 500.0},
    {"rainCentreYKm", -500.0, 500.0},
    {"rainRadiusKm", 0.1, 500.0, true},
    {"rainEdge", 0.0, 1.0},
    {"rainEffectStrength", 0.0, 1.0},
    {"simulation", 0.0, 1.0},
    {"WorleyNoise", 0.0, 1.0},
    {"WorleyScale", 1.0, 50.0},
    {"EdgeWorleyNoise", 0.0, 1.0},
    {"EdgeWorleyScale", 1.0, 100.0},
    {"octaves", 1.0, 8.0},
};
} // namespace

CloudKeyframeEditWidget::CloudKeyframeEditWidget(QWidget* parent) : PropertyEditWidget(parent)
{
    SetSettingsPrefix("cloudKeyframeEdit");
    for (const NamedValue& v : CloudKeyframe::GetNamedValues())
    {
        // A synonym is only tied to the name it stands for; a control of its own would show the
        // same value twice.
        if (v.synonymOf)
        {
            AddSynonym(v.name, v.synonymOf);
            continue;
        }
        // A control has to read its value as well as write it, so values that can only be set are
        // left out.
        if (v.setOnly)
            continue;
        // Copied into a string that the closures own, since they run long after this loop has
        // ended.
        const std::string name = v.name;
        const Kind kind = v.kind == NamedValue::Float ? Kind::Float : v.kind == NamedValue::Int ? Kind::Int : Kind::Bool;
        Reader read = [this, name, kind]() -> QVariant {
            const auto keyframes = timeline->GetSelectedCloudKeyframes();
            // Without a selected keyframe the reader returns an invalid QVariant, not a zero that
            // could pass for a value.
            if (keyframes.empty())
                return {};
            const CloudKeyframe* k = keyframes.front();
            if (kind == Kind::Float)
                return QVariant(k->GetFloat(name.c_str()));
            if (kind == Kind::Int)
                return QVariant(k->GetInt(name.c_str()));
            // Booleans go through the integer accessors: any nonzero value reads as true, and an
            // edit stores exactly 1 or 0.
            return QVariant(k->GetInt(name.c_str()) != 0);
        };
        Writer write = [this, name, kind](const QVariant& value) {
            for (CloudKeyframe* k : timeline->GetSelectedCloudKeyframes())
            {
                if (kind == Kind::Float)
                    k->SetFloat(name.c_str(), value.toFloat());
                else if (kind == Kind::Int)
                    k->SetInt(name.c_str(), value.toInt());
                else
                    k->SetInt(name.c_str(), value.toBool() ? 1 : 0);
            }
        };
        AddValue(v.name, kind, RangeFor(v.name, kind, kHints), tr("Cloud keyframe value %1").arg(v.name),
                 std::move(read), std::move(write));
    }

    ui.rescaleWithWidth = new QCheckBox(tr("Rescale with width"), this);
    ui.rescaleWithWidth->setObjectName("rescaleWithWidth");
    ui.rescaleWithWidth->setChecked(true);
    ExtraLayout()->addWidget(ui.rescaleWithWidth);
}

// The timeline is tested first, so the form has no target until one is set; the readers and
// writers use it without a test of their own.
bool CloudKeyframeEditWidget::HasTarget() const { return timeline && timeline->AnyCloudKeyframesSelected(); }
