/*
 * Generates the form for one cloud layer from the keyframer's property list, so a property added
 * to that list gets its control here without further code. Each entry becomes a call of
 * AddProperty, which wraps the typed getter and setter into a reader and a writer working on
 * QVariant. They look the keyframer up through keyframer() whenever they run, so setIndex only has
 * to change the layer and refresh the controls.
 */
#include "cloudlayereditwidget.h"

#include "clouds/keyframes/cloudkeyframer.h"
#include "skytimelinewidget.h"

#include <type_traits>

using orvel::clouds::CloudKeyframer;
namespace autoproperty = orvel::clouds::autoproperty;
// The property list names its types as the keyframer does, inside the clouds namespace.
using orvel::clouds::RenderingMode;

namespace
{
// Slider ranges of the settings that declare none.
const std::vector<PropertyEditWidget::Hint> kHints = {
    {"TimeFactor", 1.0, 864000.0, true},
    {"WindSpeed", 0.0, 100.0},
    {"WindHeadingDegrees", 0.0, 360.0},
    {"EdgeNoisePersistence", 0.0, 1.0},
    {"EdgeNoiseFrequency", 1.0, 16.0},
    {"EdgeNoiseTextureSize", 4.0, 256.0, false, true},
    {"DefaultNumSlices", 1.0, 1000.0},
    {"Phase", 0.0, 1.0},
    {"ShadowTextureSize", 4.0, 1024.0, false, true},
    {"GodraysSteps", 1.0, 200.0},
    {"RenderMode", 0.0, 1.0},
};

// Decided by the type alone; the value of the range is not looked at.
template <typename R> bool HasRange(const R&) { return !std::is_same_v<R, autoproperty::NoRange>; }
template <typename R> double Lowest(const R& r)
{
    // The branch not taken is not instantiated, so NoRange needs no lo member. The 0.0 is a
    // filler: AddProperty asks HasRange before it uses the result.
    if constexpr (std::is_same_v<R, autoproperty::NoRange>)
        return 0.0;
    else
        return double(r.lo);
}
template <typename R> double Highest(const R& r)
{
    if constexpr (std::is_same_v<R, autoproperty::NoRange>)
        return 0.0;
    else
        return double(r.hi);
}
} // namespace

template <typename T, typename R, typename Get, typename Set>
void CloudLayerEditWidget::AddProperty(const char* name, const char* help, const R& declaredRange, Get get, Set set)
{
    // The control's kind follows from the property's type at compile time; bool is tested first
    // because the last branch takes everything that is not floating point.
    Kind kind;
    if constexpr (std::is_same_v<T, bool>)
        kind = Kind::Bool;
    else if constexpr (std::is_floating_point_v<T>)
        kind = Kind::Float;
    else
        kind = Kind::Int; // ints and enumerations
    // The hint gives the starting range. A range declared in the property list then replaces its
    // two ends and leaves the other fields as RangeFor set them.
    Range range = RangeFor(name, kind, kHints);
    if (HasRange(declaredRange))
    {
        range.minimum = Lowest(declaredRange);
        range.maximum = Highest(declaredRange);
    }
    // The enumeration travels as its integer value, so these names have to stay in step with the
    // enumerators.
    if constexpr (std::is_same_v<T, orvel::clouds::RenderingMode>)
        range.names = QStringList{tr("Slices"), tr("Raytracing")};

    Reader read = [this, get]() -> QVariant {
        const CloudKeyframer* k = keyframer();
        // No layer gives an invalid QVariant; the writer likewise does nothing then.
        if (!k)
            return {};
        const T value = get(*k);
        if constexpr (std::is_same_v<T, bool>)
            return QVariant(value);
        else if constexpr (std::is_floating_point_v<T>)
            return QVariant(float(value));
        else
            return QVariant(int(value));
    };
    Writer write = [this, set](const QVariant& value) {
        CloudKeyframer* k = keyframer();
        if (!k)
            return;
        if constexpr (std::is_same_v<T, bool>)
            set(*k, value.toBool());
        else if constexpr (std::is_floating_point_v<T>)
            set(*k, T(value.toFloat()));
        else
            set(*k, static_cast<T>(value.toInt()));
    };
    AddValue(name, kind, range, QString::fromUtf8(help), std::move(read), std::move(write));
}

CloudLayerEditWidget::CloudLayerEditWidget(QWidget* parent) : PropertyEditWidget(parent)
{
    SetSettingsPrefix("cloudLayerEdit");
    // One control per entry of the keyframer's own property list.
#define ORVEL_LAYER_PROPERTY(T, Name, Initial, Default, Range, Help, Hook)                                        \
    AddProperty<T>(#Name, Help, ORVEL_AP_RANGE_##Range, [](const CloudKeyframer& k) { return k.Get##Name(); },   \
                   [](CloudKeyframer& k, T v) { k.Set##Name(v); });
// Expands to nothing, so the category entries of the list add no control.
#define ORVEL_LAYER_CATEGORY(Which, Name)
    // An entry named WindSpeed, for example, yields a control "WindSpeed" that calls GetWindSpeed
    // and SetWindSpeed. The entry's Initial, Default and Hook are not used here.
    ORVEL_CLOUDKEYFRAMER_PROPERTIES(ORVEL_LAYER_PROPERTY, ORVEL_LAYER_CATEGORY)
#undef ORVEL_LAYER_PROPERTY
#undef ORVEL_LAYER_CATEGORY
}

void CloudLayerEditWidget::setIndex(int l)
{
    // Every negative index is stored as -1, meaning no layer; the controls are then refreshed at
    // once.
    layer = l < 0 ? -1 : l;
    UpdateControlsFromData();
}

CloudKeyframer* CloudLayerEditWidget::keyframer() const
{
    // The result can be null, without a timeline or a layer, so callers test it before use.
    return timeline && layer >= 0 ? timeline->GetCloudKeyframer(layer) : nullptr;
}

bool CloudLayerEditWidget::HasTarget() const { return keyframer() != nullptr; }

void CloudLayerEditWidget::AfterEdit() { emit updateCloudKeyframeControls(); }
