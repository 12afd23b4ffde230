/*
 * Makes a slider or check box for each named storm value and binds it by name to the storms
 * selected in the time line. The constructor walks the storm's list, records synonyms and hands
 * AddValue a reader and a writer that capture the name and kind, not a storm. Both fetch the
 * selection when called, so a change of selection leaves no stale storm pointer in a control.
 */
#include "lightningwidget.h"

#include "clouds/keyframes/cloudkeyframer.h"
#include "skytimelinewidget.h"

using Storm = orvel::clouds::CloudKeyframer::Storm;
using orvel::sky::NamedValue;

namespace
{
// RangeFor ignores case, so the mixed capitals here need not match the storm's list.
const std::vector<PropertyEditWidget::Hint> kHints = {
    {"radiusKm", 0.1, 100.0, true},
    {"centreKmx", -500.0, 500.0},
    {"centreKmy", -500.0, 500.0},
    {"start_time", 0.0, 10.0},
    {"end_time", 0.0, 10.0},
    {"sheet", 0.0, 1.0},
    {"StrikeDurationSeconds", 0.01, 10.0, true},
    {"strikeFrequencyPerSecond", 0.001, 10.0, true},
    {"StrikeThicknessMetres", 0.001, 1.0, true},
    {"roughness", 0.0, 1.0},
    {"motion", 0.0, 1.0},
    {"branchAngleDegrees", 0.0, 90.0},
    {"maxRadiance", 1.0, 100000.0, true},
    {"minPixelWidth", 0.1, 10.0},
    {"colour.x", 0.0, 1.0},
    {"colour.y", 0.0, 1.0},
    {"colour.z", 0.0, 1.0},
    {"seed", 0.0, 10000.0},
    // The lightning renderer draws at most 5 levels of at most 12 branches.
    {"numBranches", 0.0, 12.0},
    {"numLevels", 0.0, 5.0},
};
} // namespace

LightningWidget::LightningWidget(QWidget* parent) : PropertyEditWidget(parent)
{
    SetSettingsPrefix("lightning");
    for (const NamedValue& v : Storm::GetNamedValues())
    {
        if (v.synonymOf)
        {
            AddSynonym(v.name, v.synonymOf);
            continue;
        }
        const std::string name = v.name;
        // A kind that is neither Float nor Int becomes a check box.
        const Kind kind = v.kind == NamedValue::Float ? Kind::Float : v.kind == NamedValue::Int ? Kind::Int : Kind::Bool;
        Reader read = [this, name, kind]() -> QVariant {
            const auto storms = timeline->GetSelectedStorms();
            if (storms.empty())
                return {};
            const Storm* s = storms.front();
            if (kind == Kind::Float)
                return QVariant(s->GetFloat(name.c_str()));
            if (kind == Kind::Int)
                return QVariant(s->GetInt(name.c_str()));
            // Flags are stored as ints: a stored 5 shows as checked, and a later click off writes
            // 0.
            return QVariant(s->GetInt(name.c_str()) != 0);
        };
        Writer write = [this, name, kind](const QVariant& value) {
            // All selected storms get the same new value, so storms that differed in it become
            // equal.
            for (Storm* s : timeline->GetSelectedStorms())
            {
                if (kind == Kind::Float)
                    s->SetFloat(name.c_str(), value.toFloat());
                else if (kind == Kind::Int)
                    s->SetInt(name.c_str(), value.toInt());
                else
                    s->SetInt(name.c_str(), value.toBool() ? 1 : 0);
            }
        };
        AddValue(v.name, kind, RangeFor(v.name, kind, kHints), tr("Storm value %1").arg(v.name), std::move(read),
                 std::move(write));
    }
}

bool LightningWidget::HasTarget() const { return timeline && timeline->GetSelectedStorm() >= 0; }
