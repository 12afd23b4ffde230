/*
 * Turns the sky keyframe's list of named values into slider edits bound by name: each name that is
 * no synonym gets a slider, whose reader and writer look up the time line's selection at every
 * call, so the controls stay valid while the selection changes.
 */
#include "keyframeeditwidget.h"

#include "platform/sky/skykeyframer.h"
#include "skytimelinewidget.h"

namespace
{
const std::vector<PropertyEditWidget::Hint> kHints = {
    {"daytime", 0.0, 1.0},
    {"seaLevelTemperatureK", 200.0, 330.0},
    {"haze", 0.0, 1.0},
    {"fogHeightKm", 0.0, 10.0},
    {"fogScaleHeightKm", 0.01, 10.0, true},
    {"fogDensity", 0.0, 1.0},
};
} // namespace

KeyframeEditWidget::KeyframeEditWidget(QWidget* parent) : PropertyEditWidget(parent)
{
    SetSettingsPrefix("keyframeEdit");
    for (const orvel::sky::NamedValue& v : orvel::sky::SkyKeyframe::GetNamedValues())
    {
        const std::string name = v.name;
        if (v.synonymOf)
        {
            AddSynonym(v.name, v.synonymOf);
            continue;
        }
        AddValue(
            v.name, Kind::Float, RangeFor(v.name, Kind::Float, kHints), tr("Sky keyframe value %1").arg(v.name),
            [this, name]() -> QVariant {
                const auto keyframes = timeline->GetSelectedSkyKeyframes();
                // An invalid variant tells the base to leave the slider as it is.
                return keyframes.empty() ? QVariant() : QVariant(keyframes.front()->GetFloat(name.c_str()));
            },
            [this, name](const QVariant& value) {
                for (orvel::sky::SkyKeyframe* k : timeline->GetSelectedSkyKeyframes())
                    k->SetFloat(name.c_str(), value.toFloat());
            });
    }
}

// The reader and writer use timeline unchecked; the base calls them only after this test has
// passed.
bool KeyframeEditWidget::HasTarget() const { return timeline && timeline->AnySkyKeyframesSelected(); }
