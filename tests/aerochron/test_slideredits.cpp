// The slider edits: clamping, when valueChanged is emitted, the type of value(), the default button, the
// read-only text and the enumeration names, over the four kinds the editor uses; and the order in which
// the main window's form sets their properties.
#include "editortestmain.h"
#include "mousegestures.h"

#include "platform/qtwidgets/qintslideredit.h"
#include "platform/qtwidgets/qslideredit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <memory>

namespace
{
// The test tables carry a kind as an int and cast it back with Kind(kind), which spares
// registering the enumeration as a metatype.
enum Kind
{
    FloatLinear,
    FloatLogarithmic,
    IntPowerOfTwo,
    IntWithNames
};

// The position in the list is the value: "NONE" is 0 and "3840x2160" is 4, which is why the edits
// that use the whole list have a maximum of 4.
const QStringList kResolutionNames = {"NONE", "1920x1080", "2402x1461", "2560x1600", "3840x2160"};

// Gives a new edit that is not yet shown, with its range and default set. The expected numbers in
// the tables below follow from the ranges chosen here, so change them together.
std::unique_ptr<QSliderEditBase> Make(Kind kind)
{
    switch (kind)
    {
    case FloatLinear:
    {
        auto edit = std::make_unique<QSliderEdit>();
        // The range reaches below zero, so that a lower limit other than 0 is tested too.
        edit->setMinimum(-2.0);
        edit->setMaximum(3.0);
        edit->setDefaultValue(0.5);
        return edit;
    }
    case FloatLogarithmic:
    {
        auto edit = std::make_unique<QSliderEdit>();
        // A logarithmic scale needs a minimum above zero. With 0.1 and 10 the geometric mean is
        // sqrt(0.1 * 10) = 1, the value theSliderFollowsTheScale() expects at the middle.
        edit->setMinimum(0.1);
        edit->setMaximum(10.0);
        edit->setDefaultValue(1.0);
        edit->setLogarithmic(true);
        return edit;
    }
    case IntPowerOfTwo:
    {
        auto edit = std::make_unique<QIntSliderEdit>();
        // Both ends are powers of two, 2^4 and 2^11, so clamping to an end gives a value the edit
        // can hold.
        edit->setMinimum(16);
        edit->setMaximum(2048);
        edit->setDefaultValue(512);
        edit->setPowerOfTwo(true);
        return edit;
    }
    case IntWithNames:
    {
        auto edit = std::make_unique<QIntSliderEdit>();
        // No minimum is set: the table's lowest value of 0 for this kind is the class's own.
        edit->setMaximum(4);
        edit->setDefaultValue(2);
        edit->setShowDefaultButton(true);
        // Stops typing, but not setting the value from code or by the default button, which the
        // tests use on this kind.
        edit->setReadOnlyText(true);
        edit->setEnums(kResolutionNames);
        return edit;
    }
    }
    return nullptr;
}

// Both helpers go through the property's name, which works on a base pointer whether the edit
// behind it holds a float or an int.
QVariant ValueOf(QSliderEditBase* edit) { return edit->property("value"); }
void SetValue(QSliderEditBase* edit, const QVariant& v) { edit->setProperty("value", v); }
} // namespace

class SliderEditTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls the function of the same name without _data once for each row. A row gives a
    // value within the range and what is kept of it, then one below and one above the range with
    // the limits they end at.
    void valuesAreClampedAndAnnouncedOnce_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariant>("inside");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("below");
        QTest::addColumn<QVariant>("lowest");
        QTest::addColumn<QVariant>("above");
        QTest::addColumn<QVariant>("highest");
        // The inputs are doubles and ints while the results are floats, so the row also covers the
        // conversion to the edit's own type.
        QTest::newRow("float linear") << int(FloatLinear) << int(QMetaType::Float) << QVariant(1.25) << QVariant(1.25f)
                                      << QVariant(-10) << QVariant(-2.0f) << QVariant(7.5) << QVariant(3.0f);
        QTest::newRow("float logarithmic") << int(FloatLogarithmic) << int(QMetaType::Float) << QVariant(2)
                                           << QVariant(2.0f) << QVariant(0.01) << QVariant(0.1f) << QVariant(100)
                                           << QVariant(10.0f);
        // Powers of two: 300 lies nearer to 256 than to 512 on the logarithmic scale.
        QTest::newRow("int power of two") << int(IntPowerOfTwo) << int(QMetaType::Int) << QVariant(300) << QVariant(256)
                                          << QVariant(3) << QVariant(16) << QVariant(5000) << QVariant(2048);
        // Here a step is 1, so 3 is kept as it is, while -3 and 9 go to the ends 0 and 4.
        QTest::newRow("int with names") << int(IntWithNames) << int(QMetaType::Int) << QVariant(3) << QVariant(3)
                                        << QVariant(-3) << QVariant(0) << QVariant(9) << QVariant(4);
    }
    void valuesAreClampedAndAnnouncedOnce()
    {
        QFETCH(int, kind);
        QFETCH(int, type);
        QFETCH(QVariant, inside);
        QFETCH(QVariant, stored);
        QFETCH(QVariant, below);
        QFETCH(QVariant, lowest);
        QFETCH(QVariant, above);
        QFETCH(QVariant, highest);
        auto edit = Make(Kind(kind));
        // The spy is connected after Make(), so signals sent while the edit was set up are not
        // counted.
        QSignalSpy changed(edit.get(), &QSliderEditBase::valueChanged);

        SetValue(edit.get(), inside);
        // The type is checked separately, because variants that hold numbers of different types
        // can compare equal.
        QCOMPARE(ValueOf(edit.get()).userType(), type);
        QCOMPARE(ValueOf(edit.get()), stored);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.last().at(0), stored);

        SetValue(edit.get(), stored); // the same value again
        // For the power of two this is 300 again, which rounds to the 256 already held. What
        // counts is the value after rounding, not the one passed in.
        SetValue(edit.get(), inside); // and what gives it
        QCOMPARE(changed.count(), 1);

        SetValue(edit.get(), below);
        QCOMPARE(ValueOf(edit.get()), lowest);
        SetValue(edit.get(), above);
        QCOMPARE(ValueOf(edit.get()), highest);
        // One signal for the first value, one for the fall to the minimum and one for the rise to
        // the maximum.
        QCOMPARE(changed.count(), 3);
        // 1e9 still fits into an int, so the integer edits see a number that is too large and not
        // one that overflows.
        SetValue(edit.get(), QVariant(1e9)); // beyond the top again: still the top, no announcement
        QCOMPARE(changed.count(), 3);

        // Text that is no number and NaN are both ignored: the value stays at the maximum and is
        // not reset to zero or to a limit.
        SetValue(edit.get(), QVariant("not a number"));
        SetValue(edit.get(), QVariant(qQNaN()));
        QCOMPARE(ValueOf(edit.get()), highest);
        QCOMPARE(changed.count(), 3);
        QCOMPARE(ValueOf(edit.get()).userType(), type);
    }

    // The start of each row differs from its default, or the first click would change nothing and
    // send no signal.
    void theDefaultButtonSetsTheDefault_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QVariant>("start");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("float linear") << int(FloatLinear) << QVariant(2.0) << QVariant(0.5f);
        QTest::newRow("float logarithmic") << int(FloatLogarithmic) << QVariant(5.0) << QVariant(1.0f);
        QTest::newRow("int power of two") << int(IntPowerOfTwo) << QVariant(64) << QVariant(512);
        QTest::newRow("int with names") << int(IntWithNames) << QVariant(4) << QVariant(2);
    }
    void theDefaultButtonSetsTheDefault()
    {
        QFETCH(int, kind);
        QFETCH(QVariant, start);
        QFETCH(QVariant, expected);
        auto edit = Make(Kind(kind));
        // Make() asks for the button for one kind only, so it is asked for here for the others.
        edit->setShowDefaultButton(true);
        // A child widget counts as visible only once its window is shown, and the check and the
        // clicks below need that.
        edit->show();
        QVERIFY(QTest::qWaitForWindowExposed(edit.get()));
        SetValue(edit.get(), start);
        // Connected after the start value is set, so the count holds the clicks alone.
        QSignalSpy changed(edit.get(), &QSliderEditBase::valueChanged);

        QVERIFY(edit->defaultButton()->isVisible());
        QTest::mouseClick(edit->defaultButton(), Qt::LeftButton);
        QCOMPARE(ValueOf(edit.get()), expected);
        QCOMPARE(changed.count(), 1);
        QTest::mouseClick(edit->defaultButton(), Qt::LeftButton); // already the default
        QCOMPARE(changed.count(), 1);
    }

    void theDefaultButtonIsHiddenUnlessAskedFor()
    {
        QIntSliderEdit edit;
        // The edit is shown first because the children of a hidden window are not visible anyway,
        // and the check would then prove nothing.
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QVERIFY(!edit.defaultButton()->isVisible());
        QVERIFY(!edit.showDefaultButton());
    }

    void typedTextIsTakenUnlessTheTextIsReadOnly()
    {
        QIntSliderEdit edit;
        edit.setMaximum(4);
        edit.setEnums(kResolutionNames);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QSignalSpy changed(&edit, &QSliderEditBase::valueChanged);
        // Selecting the whole text makes the typed keys replace it instead of adding to it, and
        // Return hands the text over.
        auto type = [&](const QString& text) {
            edit.lineEdit()->setFocus();
            edit.lineEdit()->selectAll();
            QTest::keyClicks(edit.lineEdit(), text);
            QTest::keyClick(edit.lineEdit(), Qt::Key_Return);
        };

        // A plain number is accepted even when the edit shows names.
        type("3");
        QCOMPARE(edit.value(), QVariant(3));
        type("1920x1080"); // a name chooses its value
        QCOMPARE(edit.value(), QVariant(1));
        type("rubbish"); // refused: the value and its name come back
        QCOMPARE(edit.value(), QVariant(1));
        QCOMPARE(edit.lineEdit()->text(), QString("1920x1080"));
        // The changes to 3 and to 1 were announced; the refused text was not.
        QCOMPARE(changed.count(), 2);

        edit.setReadOnlyText(true);
        QVERIFY(edit.lineEdit()->isReadOnly());
        // The keys are sent just as before, but a read-only line takes none of them, so Return
        // finds the old text.
        type("4");
        QCOMPARE(edit.value(), QVariant(1));
        QCOMPARE(edit.lineEdit()->text(), QString("1920x1080"));
        QCOMPARE(changed.count(), 2);
    }

    void typedFloatsAreClamped()
    {
        QSliderEdit edit;
        edit.setMinimum(0.1);
        edit.setMaximum(10.0);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        edit.lineEdit()->setFocus();
        edit.lineEdit()->selectAll();
        QTest::keyClicks(edit.lineEdit(), "250");
        QTest::keyClick(edit.lineEdit(), Qt::Key_Return);
        QCOMPARE(edit.value(), QVariant(10.0f));
        // The text is rewritten from the clamped value: the line shows 10 and not the 250 that was
        // typed.
        QCOMPARE(edit.lineEdit()->text(), QString("10"));
    }

    void namesAreShownForTheirValues_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        // The rows come from the list itself and are called "0" to "4", so a name added to it is
        // tested as well. The maximum in Make() has to grow with it, or the new value would be
        // clamped.
        for (int i = 0; i < kResolutionNames.size(); ++i)
            QTest::addRow("%d", i) << i << kResolutionNames[i];
    }
    void namesAreShownForTheirValues()
    {
        QFETCH(int, value);
        QFETCH(QString, text);
        auto edit = Make(IntWithNames);
        SetValue(edit.get(), value);
        QCOMPARE(edit->lineEdit()->text(), text);
    }

    void aValueWithoutANameShowsItsNumber()
    {
        QIntSliderEdit edit;
        edit.setMaximum(4);
        edit.setEnums({"NONE", "LOW"});
        // The two names cover the values 0 and 1, so 3 has none and its number is shown.
        edit.setValue(3);
        QCOMPARE(edit.lineEdit()->text(), QString("3"));
        // New names take effect at once, without the value being set again: 3 now finds the fourth
        // name, "D".
        edit.setEnums({"A", "B", "C", "D"});
        QCOMPARE(edit.lineEdit()->text(), QString("D"));
    }

    // The slider's own steps: the logarithmic middle is the geometric mean, powers of two step one
    // exponent at a time, and a user's move is announced like any change.
    void theSliderFollowsTheScale()
    {
        auto logarithmic = Make(FloatLogarithmic);
        SetValue(logarithmic.get(), 1.0);
        // 1.0 lies halfway between 0.1 and 10 on the logarithmic scale, so the handle stands at
        // half of the steps. On a linear scale it would be near the left end.
        QCOMPARE(logarithmic->slider()->value(), QSliderEdit::kSliderSteps / 2);
        QSignalSpy changedLog(logarithmic.get(), &QSliderEditBase::valueChanged);
        // Setting the inner slider directly stands in for a move by the user: the edit has to take
        // its value from the slider and announce it.
        logarithmic->slider()->setValue(QSliderEdit::kSliderSteps);
        QCOMPARE(ValueOf(logarithmic.get()), QVariant(10.0f));
        QCOMPARE(changedLog.count(), 1);

        auto powers = Make(IntPowerOfTwo);
        SetValue(powers.get(), 512);
        // This slider counts exponents and not values: 4 for 16 = 2^4 and 11 for 2048 = 2^11.
        QCOMPARE(powers->slider()->minimum(), 4);
        QCOMPARE(powers->slider()->maximum(), 11);
        QSignalSpy changedPowers(powers.get(), &QSliderEditBase::valueChanged);
        // From 512 = 2^9 one step up gives 2^10 = 1024; the two steps down that follow pass 512
        // and end at 2^8 = 256. That makes three changes and three signals.
        powers->slider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(ValueOf(powers.get()), QVariant(1024));
        powers->slider()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        powers->slider()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        QCOMPARE(ValueOf(powers.get()), QVariant(256));
        QCOMPARE(changedPowers.count(), 3);
    }

    void aPressAndReleaseOfTheHandleArePassedOn()
    {
        QSliderEdit edit;
        // A fixed width gives the drag enough room for its two moves, whatever size the edit would
        // take by itself.
        edit.resize(400, 30);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QSignalSpy pressed(&edit, &QSliderEditBase::sliderPressed);
        QSignalSpy released(&edit, &QSliderEditBase::sliderReleased);
        QSignalSpy changed(&edit, &QSliderEditBase::valueChanged);
        QSlider* slider = edit.slider();
        // The handle stands at the left end (value 0 of 0..1).
        const QPoint handle(4, slider->height() / 2);
        QTest::mousePress(slider, Qt::LeftButton, {}, handle);
        QVERIFY(edit.isSliderDown());
        // The drag goes to the middle first and then to three quarters of the width, with the
        // button held throughout.
        aerochron::test::MoveHeld(slider, QPoint(slider->width() / 2, slider->height() / 2));
        aerochron::test::MoveHeld(slider, QPoint(slider->width() * 3 / 4, slider->height() / 2));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() * 3 / 4, slider->height() / 2));
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(released.count(), 1);
        // How many values are passed on the way depends on the moves and the style, so at least
        // one signal is asked for. The end lies near 0.75, and the check for more than 0.5 leaves
        // room for the width of the handle.
        QVERIFY(changed.count() >= 1);
        QVERIFY(edit.value().toFloat() > 0.5f);
    }

    // Narrowing the range moves the value with it, as Qt's own sliders do; a minimum above the maximum
    // carries the maximum along.
    void aNewRangeClampsTheValue()
    {
        QIntSliderEdit edit;
        edit.setMaximum(1000);
        edit.setValue(700);
        QSignalSpy changed(&edit, &QSliderEditBase::valueChanged);
        edit.setMaximum(500);
        QCOMPARE(edit.value(), QVariant(500));
        // 800 is above the maximum of 500, so the maximum rises to 800 and the range holds a
        // single value, which the edit takes.
        edit.setMinimum(800);
        QCOMPARE(edit.maximum(), 800);
        QCOMPARE(edit.value(), QVariant(800));
        // One signal for 700 to 500 and one for 500 to 800. Moving both limits at once does not
        // announce the value twice.
        QCOMPARE(changed.count(), 2);

        QSliderEdit floats;
        floats.setMaximum(5.0);
        floats.setValue(4);
        floats.setMaximum(2.5);
        QCOMPARE(floats.value(), QVariant(2.5f));
        // The same rule from the other side: a maximum below the minimum of 0 pulls the minimum
        // down to -1, and the value goes with it.
        floats.setMaximum(-1.0);
        QCOMPARE(floats.minimum(), -1.0);
        QCOMPARE(floats.value(), QVariant(-1.0f));
    }

    // The form sets label width, minimum, maximum, default and value (as an int variant), then the flags.
    void theFormsOrderOfSettingGivesItsValues_data()
    {
        QTest::addColumn<bool>("isFloat");
        QTest::addColumn<int>("labelWidth");
        QTest::addColumn<QVariant>("minimum");
        QTest::addColumn<QVariant>("maximum");
        QTest::addColumn<QVariant>("defaultValue");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("flag");
        QTest::addColumn<QVariant>("expected");
        // An invalid variant stands for a property the form does not set; the test then skips it
        // and the class's own value remains. A label width of -1 means the same.
        const QVariant none;
        QTest::newRow("maxResolution") << false << 104 << QVariant(16) << QVariant(2048) << QVariant(512) << QVariant(2048)
                                       << true << QVariant(2048);
        // The value is an int for an edit that holds floats, so it has to arrive as 1.0f.
        QTest::newRow("skyBrightness") << true << 104 << QVariant(0.1) << QVariant(10.0) << QVariant(1.0) << QVariant(1)
                                       << true << QVariant(1.0f);
        QTest::newRow("cloudSlices") << false << -1 << QVariant(80) << QVariant(255) << none << QVariant(120) << false
                                     << QVariant(120);
        QTest::newRow("screenshotWidth") << false << -1 << QVariant(0) << QVariant(4096) << QVariant(1920)
                                         << QVariant(1920) << false << QVariant(1920);
        // With nothing but a maximum set, the value stays at the 0 the edit starts with.
        QTest::newRow("timeMultiplier") << true << -1 << none << QVariant(1000.0) << none << none << false
                                        << QVariant(0.0f);
    }
    void theFormsOrderOfSettingGivesItsValues()
    {
        QFETCH(bool, isFloat);
        QFETCH(int, labelWidth);
        QFETCH(QVariant, minimum);
        QFETCH(QVariant, maximum);
        QFETCH(QVariant, defaultValue);
        QFETCH(QVariant, value);
        QFETCH(bool, flag);
        QFETCH(QVariant, expected);
        std::unique_ptr<QSliderEditBase> edit;
        if (isFloat)
            edit = std::make_unique<QSliderEdit>();
        else
            edit = std::make_unique<QIntSliderEdit>();
        if (labelWidth >= 0)
            edit->setLabelWidth(labelWidth);
        // The list is worked through in this order, and the order matters: each value is clamped
        // to the range of the moment, so both limits have to be in place before "value" is set.
        for (auto [name, v] : {std::pair{"minimum", minimum}, {"maximum", maximum}, {"defaultValue", defaultValue},
                               {"value", value}})
            if (v.isValid())
                QVERIFY(edit->setProperty(name, v));
        // The scale is switched last, when the value is already there, and must not shift it: 2048
        // is a power of two and 1.0 lies within the logarithmic range. setProperty() returns false
        // for a name that is not declared, so a renamed property fails here.
        if (flag)
            QVERIFY(edit->setProperty(isFloat ? "logarithmic" : "powerOfTwo", true));
        QCOMPARE(edit->property("value"), expected);
        if (labelWidth >= 0)
            QCOMPARE(edit->titleLabel()->width(), labelWidth);
        // Compared as doubles, because the default is an int for one class and a floating-point
        // number for the other.
        if (defaultValue.isValid())
            QCOMPARE(edit->property("defaultValue").toDouble(), defaultValue.toDouble());
    }
};

AEROCHRON_TEST_MAIN(SliderEditTest)
#include "test_slideredits.moc"
