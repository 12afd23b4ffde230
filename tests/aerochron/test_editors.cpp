// The property editors on a real Environment: each offers a control for every name of the library's list
// it is made from (with the declared ranges and help texts of the cloud layer's settings); an edit through
// a control changes every selected keyframe, storm or setting, after one storeForUndo whose snapshot still
// holds the old value; one drag of a slider is one edit; reloading emits nothing.
#include "editortestmain.h"
#include "mousegestures.h"
#include "sequencefixture.h"

#include "cloudkeyframeeditwidget.h"
#include "cloudlayereditwidget.h"
#include "keyframeeditwidget.h"
#include "lightningwidget.h"
#include "platform/qtwidgets/qintslideredit.h"
#include "platform/qtwidgets/qslideredit.h"
#include "skyeditwidget.h"
#include "skytimelinewidget.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <cmath>
#include <functional>
#include <type_traits>

using aerochron::test::TestSequence;
using orvel::clouds::CloudKeyframer;
using orvel::clouds::Environment;
using orvel::clouds::SelectionIdentifier;
using orvel::sky::NamedValue;
using orvel::clouds::RenderingMode; // the property list names it as the keyframer does

namespace
{
// Picks the widget that MakeEditor builds. It travels through the test data tables as a plain int
// and is cast back, which spares registering the enum as a column type.
enum EditorKind
{
    SkyKeyframes,
    CloudKeyframes,
    CloudLayer,
    SkySettings,
    Storms
};

// The caller gets the common base class and reaches controls by name through it. Only the layer
// tests need the derived type, for setIndex().
std::unique_ptr<PropertyEditWidget> MakeEditor(EditorKind kind)
{
    switch (kind)
    {
    case SkyKeyframes: return std::make_unique<KeyframeEditWidget>();
    case CloudKeyframes: return std::make_unique<CloudKeyframeEditWidget>();
    case CloudLayer: return std::make_unique<CloudLayerEditWidget>();
    case SkySettings: return std::make_unique<SkyEditWidget>();
    case Storms: return std::make_unique<LightningWidget>();
    }
    return nullptr;
}

// The kind of control a value needs.
bool ControlFits(QWidget* control, PropertyEditWidget::Kind kind)
{
    // qobject_cast gives null for an unrelated class, so an integer setting shown with a float
    // slider, or a number shown as a check box, is a mismatch.
    switch (kind)
    {
    case PropertyEditWidget::Kind::Float: return qobject_cast<QSliderEdit*>(control) != nullptr;
    case PropertyEditWidget::Kind::Int: return qobject_cast<QIntSliderEdit*>(control) != nullptr;
    case PropertyEditWidget::Kind::Bool: return qobject_cast<QCheckBox*>(control) != nullptr;
    }
    return false;
}

// Whatever is neither Float nor Int counts as Bool, so a further kind added to NamedValue would be
// expected to have a check box until it is handled here.
PropertyEditWidget::Kind KindOf(NamedValue::Kind k)
{
    return k == NamedValue::Float ? PropertyEditWidget::Kind::Float
                                  : k == NamedValue::Int ? PropertyEditWidget::Kind::Int : PropertyEditWidget::Kind::Bool;
}

// One cloud keyframer setting as its own declaration list gives it.
struct Declared
{
    QString name;
    PropertyEditWidget::Kind kind;
    bool ranged;
    double minimum, maximum;
    QString help;
};

// The type of the range decides at compile time whether there are limits. NoRange takes the first
// branch, so it needs no lo or hi; the zeros stored for it mean nothing, and ranged = false tells
// the caller to ignore them.
template <typename R> Declared Declare(const char* name, PropertyEditWidget::Kind kind, const char* help, const R& range)
{
    if constexpr (std::is_same_v<R, orvel::clouds::autoproperty::NoRange>)
        return {name, kind, false, 0.0, 0.0, help};
    else
        return {name, kind, true, double(range.lo), double(range.hi), help};
}

// bool is tested first because it would otherwise fall through to Int. Enumerations do end up as
// Int, so a property such as a rendering mode is expected to have an integer slider.
template <typename T> PropertyEditWidget::Kind KindOfType()
{
    if constexpr (std::is_same_v<T, bool>)
        return PropertyEditWidget::Kind::Bool;
    else if constexpr (std::is_floating_point_v<T>)
        return PropertyEditWidget::Kind::Float;
    else
        return PropertyEditWidget::Kind::Int;
}

// Expands the keyframer's own property list into test data, so a new property is covered without
// an edit to this function. The order of declaration is kept, and the test relies on it when it
// compares names.
std::vector<Declared> CloudLayerSettings()
{
    std::vector<Declared> list;
// Name becomes a string, while Range is pasted onto the prefix to pick a range object whose type
// Declare() examines. Initial, Default and Hook are dropped.
#define TEST_PROPERTY(T, Name, Initial, Default, Range, Help, Hook)                                                \
    list.push_back(Declare(#Name, KindOfType<T>(), Help, ORVEL_AP_RANGE_##Range));
// Category entries expand to nothing; they have to be accepted because the list mixes them with
// the properties.
#define TEST_CATEGORY(Which, Name)
    ORVEL_CLOUDKEYFRAMER_PROPERTIES(TEST_PROPERTY, TEST_CATEGORY)
#undef TEST_PROPERTY
#undef TEST_CATEGORY
    return list;
}

// A user's edit of a control: a value typed into a slider edit's field, or a click on a check box.
void UserSets(QWidget* control, const QVariant& value)
{
    if (auto* box = qobject_cast<QCheckBox*>(control))
    {
        // A click toggles, so a box that already has the wanted state must be left alone. The
        // click goes near the left edge, where the indicator is, at half the height.
        if (box->isChecked() != value.toBool())
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
        return;
    }
    auto* edit = qobject_cast<QSliderEditBase*>(control);
    // A failed check returns from this helper only; the calling test carries on and fails later on
    // its own checks.
    QVERIFY(edit);
    edit->lineEdit()->setFocus();
    // With the old text selected the typed characters replace it; otherwise they would be added to
    // the old number. Return then commits the entry.
    edit->lineEdit()->selectAll();
    QTest::keyClicks(edit->lineEdit(), value.toString());
    QTest::keyClick(edit->lineEdit(), Qt::Key_Return);
}

// What an edit case reads back from an environment: the values of everything it edits.
using Reading = std::function<std::vector<float>(Environment&)>;

// One row of the edit test. The selection, control name and typed value describe the action;
// before and after are complete readings, including the items that are not selected and so must
// stay as they were.
struct EditCase
{
    const char* title;
    EditorKind editor;
    const char* select; // as in the time line test: s0 s1 c0..c2 d0 t0 t1, or L0 L1 for a layer
    const char* name;
    QVariant value;
    Reading read;
    std::vector<float> before;
    std::vector<float> after;
};

// Reads float properties as they are and others through GetInt, so a switch comes back as 0 or 1
// and fits the same vector. The name must be one the keyframe knows as a float or an integer.
std::vector<float> CloudKeyframeValues(Environment& e, const char* name, std::initializer_list<int> indices)
{
    std::vector<float> out;
    for (int i : indices)
    {
        auto* k = static_cast<orvel::clouds::CloudKeyframe*>(e.cloudKeyframer->GetKeyframe(i));
        out.push_back(k->HasFloat(name) ? k->GetFloat(name) : float(k->GetInt(name)));
    }
    return out;
}

// Built once and shared by the data function and the test, so an index means the same case in
// both. An edit may use one name and the reading another: 2500 typed into cloudWidthMetres must
// read back as 2.5 from cloudWidth, while the unselected keyframe 0 stays at 50.
const std::vector<EditCase>& EditCases()
{
    static const std::vector<EditCase> cases = {
        {"sky keyframes", SkyKeyframes, "s0 s1", "haze", QVariant(0.4),
         [](Environment& e) {
             return std::vector<float>{e.skyKeyframer->GetSkyKeyframe(0)->haze, e.skyKeyframer->GetSkyKeyframe(1)->haze};
         },
         {0.0f, 0.0f}, {0.4f, 0.4f}},
        {"cloud keyframes", CloudKeyframes, "c0 c2", "cloudiness", QVariant(0.9),
         [](Environment& e) { return CloudKeyframeValues(e, "cloudiness", {0, 1, 2}); }, {0.3f, 0.5f, 0.8f},
         {0.9f, 0.5f, 0.9f}},
        {"cloud keyframes, another unit", CloudKeyframes, "c1 c2", "cloudWidthMetres", QVariant(2500),
         [](Environment& e) { return CloudKeyframeValues(e, "cloudWidth", {0, 1, 2}); }, {50.0f, 50.0f, 50.0f},
         {50.0f, 2.5f, 2.5f}},
        {"cloud keyframes, a switch", CloudKeyframes, "c0 c1", "regionalPrecipitation", QVariant(true),
         [](Environment& e) { return CloudKeyframeValues(e, "regionalPrecipitation", {0, 1, 2}); }, {0.0f, 0.0f, 0.0f},
         {1.0f, 1.0f, 0.0f}},
        {"cloud layer", CloudLayer, "L0", "CloudShadowStrength", QVariant(0.25),
         [](Environment& e) {
             // Both layers are read so that an edit landing on the wrong one is noticed: with
             // layer 0 chosen, 0.5 and 0.5 become 0.25 and 0.5.
             return std::vector<float>{e.cloudKeyframer->GetCloudShadowStrength(), e.cloud2DKeyframer->GetCloudShadowStrength()};
         },
         {0.5f, 0.5f}, {0.25f, 0.5f}},
        {"2D cloud layer, clamped", CloudLayer, "L1", "OvercastEffect", QVariant(80),
         [](Environment& e) {
             // 80 is typed but 50 is expected on layer 1, so the entry has to be limited before it
             // reaches the keyframer; layer 0 keeps its 3.
             return std::vector<float>{e.cloudKeyframer->GetOvercastEffect(), e.cloud2DKeyframer->GetOvercastEffect()};
         },
         {3.0f, 3.0f}, {3.0f, 50.0f}},
        {"sky settings", SkySettings, "", "Latitude", QVariant(-30),
         [](Environment& e) { return std::vector<float>{e.skyKeyframer->GetLatitudeDegrees()}; }, {45.0f}, {-30.0f}},
        {"storms", Storms, "t0 t1", "radiusKm", QVariant(20),
         [](Environment& e) {
             // The two storms start from different values, 8 and 5, and both must end at 20: the
             // edit sets a value and does not shift each by the same amount.
             return std::vector<float>{e.cloudKeyframer->GetStorm(0)->radiusKm, e.cloudKeyframer->GetStorm(1)->radiusKm};
         },
         {8.0f, 5.0f}, {20.0f, 20.0f}},
        {"storms, a synonym", Storms, "t1", "Red", QVariant(0.25),
         [](Environment& e) {
             // The control is asked for by the synonym Red, and the edit has to arrive in colour.x
             // of storm 1 alone.
             return std::vector<float>{e.cloudKeyframer->GetStorm(0)->colour.x, e.cloudKeyframer->GetStorm(1)->colour.x};
         },
         {1.0f, 1.0f}, {1.0f, 0.25f}},
    };
    return cases;
}
} // namespace

// Each test gets a fresh sequence and a visible time line over it. Editors are attached to that
// time line, take their selection from it and write to the same sequence, so a result can be read
// straight from the keyframers.
class EditorTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestSequence> sequence;
    // Holds raw pointers into the sequence, so it has to be destroyed first.
    std::unique_ptr<SkyTimelineWidget> timeline;

    // Turns a string such as "c0 c2" into identifiers, then produces that selection with real
    // clicks so that the editors hear of it as they would from a user. An empty string leaves
    // nothing selected.
    void Select(const QString& items)
    {
        SkyTimelineWidget::Selection selection;
        for (const QString& item : items.split(' ', Qt::SkipEmptyParts))
        {
            // The first letter is the kind and the rest the index: "c2" gives 'c' and 2.
            const int i = item.mid(1).toInt();
            switch (item[0].toLatin1())
            {
            case 's':
                // Keyframes are identified by unique id, not by position, so the index in the
                // string is looked up first. Storms and layers below use their index directly.
                selection.insert(SelectionIdentifier(SelectionIdentifier::SKY_KEYFRAME, -1,
                                                     int32_t(sequence->sky->GetKeyframe(i)->uniqueId)));
                break;
            case 'c':
                selection.insert(SelectionIdentifier(SelectionIdentifier::CLOUD_KEYFRAME, 0,
                                                     int32_t(sequence->clouds->GetKeyframe(i)->uniqueId)));
                break;
            case 't': selection.insert(SelectionIdentifier(SelectionIdentifier::STORM, i)); break;
            case 'L': selection.insert(SelectionIdentifier(SelectionIdentifier::CLOUD_LAYER, i)); break;
            }
        }
        // Through the time line's own mouse selection: select nothing, then shift-click each element.
        timeline->ClearSelection();
        // Clicks follow the selection's own order, not the order in the string, so "c2 c0" and "c0
        // c2" do the same.
        for (const SelectionIdentifier& id : selection)
        {
            QPoint p;
            // A layer has no time of its own to aim at; it is selected by the title of its row.
            if (id.type == SelectionIdentifier::CLOUD_LAYER)
                p = timeline->TitleRect(timeline->CloudRow(id.index1)).center();
            else
            {
                double t = 0.0;
                int row = 0;
                if (id.type == SelectionIdentifier::STORM)
                {
                    // Aims slightly after the start so that the click falls inside the storm and
                    // not on its edge.
                    t = sequence->clouds->GetStorm(id.index1)->start_time + 0.01;
                    row = timeline->StormRow();
                }
                else if (id.type == SelectionIdentifier::SKY_KEYFRAME)
                {
                    t = sequence->sky->GetKeyframeByUniqueId(unsigned(id.index2))->time;
                    row = timeline->SkyRow();
                }
                else
                {
                    t = sequence->clouds->GetKeyframeByUniqueId(unsigned(id.index2))->time;
                    row = timeline->CloudRow(0);
                }
                // The x position depends on the visible range and width set in init(), the y
                // position on the row's rectangle; changing either there moves the targets.
                p = QPoint(timeline->XAtTime(t), timeline->RowRect(row).center().y());
            }
            // Shift adds to the selection; a plain click would replace what the earlier clicks had
            // chosen.
            QTest::mouseClick(timeline.get(), Qt::LeftButton, Qt::ShiftModifier, p);
        }
        // Proves that the clicks hit what they aimed at, so a missed click is reported here and
        // not only as a puzzling failure in the edit that follows.
        QCOMPARE(SkyTimelineWidget::GetSelection(), selection);
    }

private slots:
    void init()
    {
        sequence = std::make_unique<TestSequence>();
        timeline = std::make_unique<SkyTimelineWidget>();
        timeline->resize(800, 200);
        timeline->SetEnvironment(sequence->environment.get());
        timeline->SetSkyKeyframer(sequence->sky);
        // The order of adding gives the layer index: clouds becomes layer 0 and clouds2D layer 1,
        // which is what "L0", "L1" and setIndex() refer to.
        timeline->AddCloudKeyframer(sequence->clouds);
        timeline->AddCloudKeyframer(sequence->clouds2D);
        timeline->SetVisibleRange(0.0, 1.0);
        timeline->show();
        // Clicks are sent to positions in the laid-out widget, so the test waits until the window
        // is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(timeline.get()));
    }
    void cleanup()
    {
        // The time line goes first, while the keyframers it points to still exist.
        timeline.reset();
        sequence.reset();
    }

    // The cloud layer editor has no row because its settings come from the property macro, not
    // from a list of NamedValue; the next test covers it.
    void everyNamedValueHasItsControl_data()
    {
        QTest::addColumn<int>("editor");
        QTest::newRow("sky keyframes") << int(SkyKeyframes);
        QTest::newRow("cloud keyframes") << int(CloudKeyframes);
        QTest::newRow("sky settings") << int(SkySettings);
        QTest::newRow("storms") << int(Storms);
    }
    void everyNamedValueHasItsControl()
    {
        QFETCH(int, editor);
        auto widget = MakeEditor(EditorKind(editor));
        std::vector<NamedValue> names;
        switch (EditorKind(editor))
        {
        case SkyKeyframes: names = orvel::sky::SkyKeyframe::GetNamedValues(); break;
        case CloudKeyframes: names = orvel::clouds::CloudKeyframe::GetNamedValues(); break;
        case Storms: names = CloudKeyframer::Storm::GetNamedValues(); break;
        case SkySettings:
            // The clock has no control: the time line's marker sets it.
            for (const auto* list : {&orvel::sky::SkyKeyframer::GetNamedValues(), &orvel::sky::BaseKeyframer::GetNamedValues()})
                for (const NamedValue& v : *list)
                    if (QLatin1String(v.name) != QLatin1String("Time"))
                        names.push_back(v);
            QVERIFY(!widget->control("Time"));
            break;
        default: break;
        }
        QStringList own;
        for (const NamedValue& v : names)
        {
            // A name that can only be set has no value to show, so no control is demanded for it.
            if (v.setOnly)
                continue;
            QWidget* control = widget->control(v.name);
            QVERIFY2(control, v.name);
            QVERIFY2(ControlFits(control, KindOf(v.kind)), v.name);
            // A synonym has to lead to the very same widget, not to a second one, and stays out of
            // the list of own names.
            if (v.synonymOf)
                QCOMPARE(control, widget->control(v.synonymOf));
            else
                own << v.name;
        }
        // Lists are compared in order as well as content, so the editor must offer its values in
        // the library's order; for the sky settings, SkyKeyframer's names come before
        // BaseKeyframer's.
        QCOMPARE(widget->valueNames(), own);
    }

    void everyCloudLayerSettingHasItsControlWithRangeAndHelp()
    {
        // No time line is attached: the controls, their ranges and help texts must exist before
        // there is any data to show.
        CloudLayerEditWidget widget;
        QStringList names;
        for (const Declared& d : CloudLayerSettings())
        {
            names << d.name;
            QWidget* control = widget.control(d.name);
            QVERIFY2(control, qPrintable(d.name));
            QVERIFY2(ControlFits(control, d.kind), qPrintable(d.name));
            QCOMPARE(control->toolTip(), d.help);
            QCOMPARE(control->whatsThis(), d.help);
            if (d.ranged)
            {
                // Read as Qt properties, so one check serves both the float and the integer slider
                // edits.
                QCOMPARE(control->property("minimum").toDouble(), d.minimum);
                QCOMPARE(control->property("maximum").toDouble(), d.maximum);
            }
        }
        // The count is pinned because both lists could otherwise shrink together unnoticed; adding
        // or removing a property means changing this number.
        QCOMPARE(names.size(), 30);
        QCOMPARE(widget.valueNames(), names);
    }

    void anEditChangesEverySelectedThingAfterOneStoreForUndo_data()
    {
        QTest::addColumn<int>("index");
        for (size_t i = 0; i < EditCases().size(); ++i)
            QTest::newRow(EditCases()[i].title) << int(i);
    }
    void anEditChangesEverySelectedThingAfterOneStoreForUndo()
    {
        QFETCH(int, index);
        const EditCase& c = EditCases()[size_t(index)];
        auto editor = MakeEditor(c.editor);
        editor->SetSkyTimelineWidget(timeline.get());
        Select(c.select);
        // The layer is also set by index, taken from the selection string: "L1" gives 1.
        if (c.editor == CloudLayer)
            static_cast<CloudLayerEditWidget*>(editor.get())->setIndex(QString(c.select).mid(1).toInt());
        editor->show();
        QVERIFY(QTest::qWaitForWindowExposed(editor.get()));
        QWidget* control = editor->control(c.name);
        QVERIFY(control);
        QVERIFY(control->isEnabled());
        // Confirms the starting values, so that the later comparison with the snapshot means
        // something.
        QCOMPARE(c.read(*sequence->environment), c.before);

        std::unique_ptr<orvel::sky::ChunkInputOutput> snapshot;
        QStringList order;
        // The slot runs during the emission, so the snapshot shows the data at that very moment.
        // If the editor wrote the new value first, the restored reading would already hold it.
        connect(editor.get(), &PropertyEditWidget::storeForUndo, this, [&] {
            snapshot = sequence->Snapshot();
            order << "storeForUndo";
        });
        connect(editor.get(), &PropertyEditWidget::propertiesChanged, this, [&] { order << "propertiesChanged"; });
        QSignalSpy repaint(editor.get(), &PropertyEditWidget::repaint3DView);

        UserSets(control, c.value);

        // Comparing the whole list checks the order and the number at once: a second store, even
        // for two selected keyframes, would fail here.
        QCOMPARE(order, (QStringList{"storeForUndo", "propertiesChanged"}));
        QCOMPARE(repaint.count(), 1);
        QCOMPARE(c.read(*sequence->environment), c.after);
        QVERIFY(snapshot);
        // Reads the snapshot through a separate environment, leaving the edited sequence
        // untouched.
        auto restored = TestSequence::Restore(*snapshot);
        QVERIFY(restored);
        QCOMPARE(c.read(*restored), c.before);
    }

    // The other unit of a value shows the edit at once, without announcing anything of its own.
    void anotherNameOfTheValueFollowsTheEdit()
    {
        CloudKeyframeEditWidget editor;
        editor.SetSkyTimelineWidget(timeline.get());
        Select("c1");
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QSignalSpy store(&editor, &PropertyEditWidget::storeForUndo);
        UserSets(editor.control("windHeadingDegrees"), 90);
        // The edit refreshes two more controls, and still only one store is allowed; a refreshed
        // control that announced itself would raise the count.
        QCOMPARE(store.count(), 1);
        // 90 degrees is pi / 2, about 1.5707964; the tolerance allows for float conversion.
        QVERIFY(std::fabs(editor.control("windDirection")->property("value").toFloat() - 1.5707964f) < 1e-5f);
        QVERIFY(std::fabs(editor.control("windHeading")->property("value").toFloat() - 1.5707964f) < 1e-5f);
    }

    // A press of the slider's handle, a drag and the release make one edit; a step by key is another.
    void oneDragOfASliderIsOneEdit()
    {
        CloudKeyframeEditWidget editor;
        editor.SetSkyTimelineWidget(timeline.get());
        Select("c0 c1");
        editor.resize(600, 1400);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        auto* edit = qobject_cast<QSliderEdit*>(editor.control("cloudiness"));
        QVERIFY(edit);
        QSignalSpy store(&editor, &PropertyEditWidget::storeForUndo);
        QSignalSpy changed(&editor, &PropertyEditWidget::propertiesChanged);
        // Records both values when the store is announced, so they must still be the old 0.3 and
        // 0.5 although a press has already happened.
        std::vector<float> seen;
        connect(&editor, &PropertyEditWidget::storeForUndo, this,
                [&] { seen = CloudKeyframeValues(*sequence->environment, "cloudiness", {0, 1}); });

        QSlider* slider = edit->slider();
        const int y = slider->height() / 2;
        // The press has to land on the handle for the moves to drag it. For a slider 401 pixels
        // wide this gives int(0.3 * 400) = 120.
        const int x0 = int(0.3 * (slider->width() - 1)); // the handle at cloudiness 0.3
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(x0, y));
        // Six moves of 10 pixels with the button held; several of them should change the value,
        // but the store belongs to the drag as a whole.
        for (int dx = 10; dx <= 60; dx += 10)
            aerochron::test::MoveHeld(slider, QPoint(x0 + dx, y));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(x0 + 60, y));

        QCOMPARE(store.count(), 1);
        QVERIFY(changed.count() >= 2);
        QCOMPARE(seen, (std::vector<float>{0.3f, 0.5f}));
        const std::vector<float> now = CloudKeyframeValues(*sequence->environment, "cloudiness", {0, 1});
        QVERIFY(now[0] > 0.35f);
        // Both keyframes take the slider's value, although they began at 0.3 and 0.5; the
        // difference between them is not kept.
        QCOMPARE(now[1], now[0]);

        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_Right);
        // The release ended the first edit, so the key step must store again.
        QCOMPARE(store.count(), 2);
    }

    void reloadingAndSelectingEmitNothing()
    {
        CloudKeyframeEditWidget editor;
        // The spies are in place before the time line is attached, so a signal sent during
        // attachment would be counted too.
        QSignalSpy store(&editor, &PropertyEditWidget::storeForUndo);
        QSignalSpy changed(&editor, &PropertyEditWidget::propertiesChanged);
        QSignalSpy repaint(&editor, &PropertyEditWidget::repaint3DView);
        editor.SetSkyTimelineWidget(timeline.get());
        QVERIFY(!editor.control("cloudiness")->isEnabled()); // nothing selected

        Select("c2 c0");
        QVERIFY(editor.control("cloudiness")->isEnabled());
        // The first selected keyframe in the selection's order is shown: keyframe 0.
        QCOMPARE(editor.control("cloudiness")->property("value"), QVariant(0.3f));
        // Changes the data behind the editor's back; the control is expected to follow once it is
        // told to reload.
        sequence->clouds->GetKeyframe(0)->SetFloat("cloudiness", 0.65f);
        editor.UpdateControlsFromData();
        QCOMPARE(editor.control("cloudiness")->property("value"), QVariant(0.65f));
        timeline->ClearSelection();
        QVERIFY(!editor.control("cloudiness")->isEnabled());
        // Counts cannot be negative, so a sum of zero means that none of the three signals was
        // sent.
        QCOMPARE(store.count() + changed.count() + repaint.count(), 0);
    }

    void theLayerEditorFollowsItsIndex()
    {
        CloudLayerEditWidget editor;
        editor.SetSkyTimelineWidget(timeline.get());
        QSignalSpy keyframeControls(&editor, &CloudLayerEditWidget::updateCloudKeyframeControls);
        // Having a time line is not enough: until an index is set there is no layer to edit.
        QVERIFY(!editor.control("Visible")->isEnabled());
        editor.setIndex(1);
        QCOMPARE(editor.keyframer(), sequence->clouds2D);
        QCOMPARE(editor.control("Make2DTextures")->property("checked"), QVariant(true));
        QCOMPARE(editor.control("EdgeNoiseTextureSize")->property("value"), QVariant(64));
        // Going back to layer 0 must reload the controls, or they would still show the values of
        // the 2D layer.
        editor.setIndex(0);
        QCOMPARE(editor.control("Make2DTextures")->property("checked"), QVariant(false));
        QCOMPARE(editor.control("RenderMode")->property("value"), QVariant(0));
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        UserSets(editor.control("Visible"), false);
        QVERIFY(!sequence->clouds->GetVisible());
        QVERIFY(sequence->clouds2D->GetVisible());
        // The spy has watched since before the first setIndex(), so a count of one also shows that
        // changing layers does not send this signal.
        QCOMPARE(keyframeControls.count(), 1);
        // -1 stands for no layer and disables the controls again.
        editor.setIndex(-1);
        QVERIFY(!editor.control("Visible")->isEnabled());
    }

    void theSkyEditorShowsTheSkyNow()
    {
        SkyEditWidget editor;
        QSignalSpy reload(&editor, &SkyEditWidget::reloadTextures);
        editor.SetSkyTimelineWidget(timeline.get());
        // The whole part is the day and the fraction the time: 0.25 * 24 = 6 hours.
        sequence->sky->SetTime(2.25); // day 2, 06:00
        editor.updateStatus();
        // Only the beginning is compared, which leaves the rest of the status free to change.
        QVERIFY2(editor.statusText().startsWith("Day 2, 06:00"), qPrintable(editor.statusText()));
        editor.setTexturePaths({"../../Media/textures", "Media/textures"});
        QCOMPARE(editor.texturePaths(), (QStringList{"../../Media/textures", "Media/textures"}));
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QTest::mouseClick(editor.findChild<QWidget*>("reloadTextures"), Qt::LeftButton);
        // Counted since before the paths were set, so setting them must not ask for a reload; the
        // click does.
        QCOMPARE(reload.count(), 1);
    }
};

AEROCHRON_TEST_MAIN(EditorTest)
#include "test_editors.moc"
