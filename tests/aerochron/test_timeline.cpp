// The time line with mouse events on a real Environment: selection by click, shift-click, box, row and
// title; storms; moving keyframes and the marker; deleting, copying and pasting; and which signals each
// of these emits.
#include "editortestmain.h"
#include "mousegestures.h"
#include "sequencefixture.h"

#include "skytimelinewidget.h"

#include <QSignalSpy>
#include <QWheelEvent>

using aerochron::test::TestSequence;
using orvel::clouds::SelectionIdentifier;
using Selection = SkyTimelineWidget::Selection;
// Lets QVariant hold the vector, which QTest::addColumn() and QFETCH need for the expected times.
// It has to stand at global scope, ahead of their first use.
Q_DECLARE_METATYPE(std::vector<float>)

namespace
{
// The spies of every signal of a time line, and the order in which they came.
struct Signals
{
    // Counting starts at construction, so a test creates this after its setup, and signals emitted
    // by that setup stay out of the counts.
    explicit Signals(SkyTimelineWidget* timeline)
    {
        const std::pair<const char*, const char*> all[] = {
            {"selectionChanged", SIGNAL(selectionChanged())}, {"timeChanged", SIGNAL(timeChanged())},
            {"propertiesChanged", SIGNAL(propertiesChanged())}, {"repaint3DView", SIGNAL(repaint3DView())},
            {"generateColours", SIGNAL(generateColours(unsigned int))}, {"storeForUndo", SIGNAL(storeForUndo())}};
        for (auto [name, signal] : all)
        {
            // A QSignalSpy is a QObject and can be neither copied nor moved; the pointer lets the
            // vector grow.
            spies.emplace_back(name, std::make_unique<QSignalSpy>(timeline, signal));
        }
    }
    int Count(const char* name) const
    {
        for (const auto& [n, spy] : spies)
            if (n == name)
                return spy->count();
        // An unknown name gives -1, so a misspelt one fails a check for 0 instead of passing as a
        // signal that did not come.
        return -1;
    }
    int Total() const
    {
        int total = 0;
        for (const auto& [n, spy] : spies)
            total += spy->count();
        return total;
    }
    std::vector<std::pair<std::string, std::unique_ptr<QSignalSpy>>> spies;
};

// Here i is the keyframe's current position, but the identifier carries its uniqueId. An
// identifier taken before a move or a deletion therefore still means the same keyframe afterwards.
SelectionIdentifier CloudKey(const orvel::clouds::CloudKeyframer* k, int i, int layer = 0)
{
    return SelectionIdentifier(SelectionIdentifier::CLOUD_KEYFRAME, layer, int32_t(k->GetKeyframe(i)->uniqueId));
}
// Sky keyframes belong to no cloud layer, which the identifier expresses as layer -1.
SelectionIdentifier SkyKey(const orvel::sky::SkyKeyframer* k, int i)
{
    return SelectionIdentifier(SelectionIdentifier::SKY_KEYFRAME, -1, int32_t(k->GetKeyframe(i)->uniqueId));
}
} // namespace

class TimelineTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestSequence> sequence;
    // Works on the keyframers of the sequence, so it must go first; being declared after the
    // sequence, it is also destroyed before it.
    std::unique_ptr<SkyTimelineWidget> timeline;

    // The point of a time in a row.
    QPoint At(int row, double t) const { return QPoint(timeline->XAtTime(t), timeline->RowRect(row).center().y()); }

private slots:
    void init()
    {
        sequence = std::make_unique<TestSequence>();
        timeline = std::make_unique<SkyTimelineWidget>();
        // A fixed size and a visible range of one day settle how far a pixel is in time, on which
        // the drag distances and tolerances of the tests depend.
        timeline->resize(800, 200);
        timeline->SetEnvironment(sequence->environment.get());
        timeline->SetSkyKeyframer(sequence->sky);
        timeline->AddCloudKeyframer(sequence->clouds);
        timeline->AddCloudKeyframer(sequence->clouds2D);
        timeline->SetVisibleRange(0.0, 1.0);
        timeline->show();
        QVERIFY(QTest::qWaitForWindowExposed(timeline.get()));
        // One sky row, two cloud rows and the storm row.
        QCOMPARE(timeline->RowCount(), 4);
        // The selection is static and thus shared by all time lines. It would outlive the widget
        // of the test before, so a new time line has to start with none.
        QVERIFY(SkyTimelineWidget::GetSelection().empty());
    }
    void cleanup()
    {
        // The widget goes before the data it refers to.
        timeline.reset();
        sequence.reset();
    }

    void clickShiftClickBoxAndRowSelection()
    {
        auto* clouds = sequence->clouds;
        const int sky = timeline->SkyRow(), cloud = timeline->CloudRow(0);
        Signals spies(timeline.get());

        QTest::mouseClick(timeline.get(), Qt::LeftButton, {}, At(cloud, 0.4));
        QCOMPARE(SkyTimelineWidget::GetSelection(), Selection({CloudKey(clouds, 1)}));
        // Shift toggles a single element: it adds 0.7 here and takes 0.4 out again with the next
        // click, while a plain click replaces the whole selection.
        QTest::mouseClick(timeline.get(), Qt::LeftButton, Qt::ShiftModifier, At(cloud, 0.7));
        QCOMPARE(SkyTimelineWidget::GetSelection(), Selection({CloudKey(clouds, 1), CloudKey(clouds, 2)}));
        QTest::mouseClick(timeline.get(), Qt::LeftButton, Qt::ShiftModifier, At(cloud, 0.4)); // out again
        QCOMPARE(SkyTimelineWidget::GetSelection(), Selection({CloudKey(clouds, 2)}));
        QTest::mouseClick(timeline.get(), Qt::LeftButton, {}, At(cloud, 0.25)); // an empty place
        QVERIFY(SkyTimelineWidget::GetSelection().empty());

        // A box over the sky and cloud rows from 0.05 to 0.45.
        const QPoint from(timeline->XAtTime(0.05), timeline->RowRect(sky).top() + 2);
        // The box covers 0.05 to 0.45: the sky keyframe at 0.2 and the cloud keyframes at 0.1 and
        // 0.4 are inside, those at 0.6 and 0.7 outside. It starts on an empty place, as a press on
        // a keyframe would drag that instead, and the inset of 2 pixels keeps it within the two
        // rows.
        const QPoint to(timeline->XAtTime(0.45), timeline->RowRect(cloud).bottom() - 2);
        aerochron::test::Drag(timeline.get(), from, to);
        QCOMPARE(SkyTimelineWidget::GetSelection(),
                 Selection({SkyKey(sequence->sky, 0), CloudKey(clouds, 0), CloudKey(clouds, 1)}));
        QVERIFY(timeline->AnySkyKeyframesSelected());
        QVERIFY(timeline->AnyCloudKeyframesSelected());

        // A double click on an empty place of a row selects the row's keyframes and drops the sky
        // keyframe that the box had added.
        QTest::mouseDClick(timeline.get(), Qt::LeftButton, {}, At(cloud, 0.9));
        QCOMPARE(SkyTimelineWidget::GetSelection(),
                 Selection({CloudKey(clouds, 0), CloudKey(clouds, 1), CloudKey(clouds, 2)}));
        QVERIFY(!timeline->AnySkyKeyframesSelected());

        // Four clicks, the box and the double click each change the selection. The check is for at
        // least six because one gesture may report more than once.
        QVERIFY(spies.Count("selectionChanged") >= 6);
        // Selecting is no edit: it must neither fill the undo history nor report changed data.
        QCOMPARE(spies.Count("storeForUndo"), 0);
        QCOMPARE(spies.Count("propertiesChanged"), 0);
        QCOMPARE(spies.Count("timeChanged"), 0);
    }

    void aTitleClickSelectsItsLayer()
    {
        QCOMPARE(timeline->getSelectedCloudLayer(), -1);
        QTest::mouseClick(timeline.get(), Qt::LeftButton, {}, timeline->TitleRect(timeline->CloudRow(1)).center());
        QCOMPARE(timeline->getSelectedCloudLayer(), 1);
        QCOMPARE(SkyTimelineWidget::GetSelection(), Selection({SelectionIdentifier(SelectionIdentifier::CLOUD_LAYER, 1)}));
        // A plain click on another title replaces the selected layer, whereas the shift-click
        // below adds the sky and keeps layer 0 selected.
        QTest::mouseClick(timeline.get(), Qt::LeftButton, {}, timeline->TitleRect(timeline->CloudRow(0)).center());
        QCOMPARE(timeline->getSelectedCloudLayer(), 0);
        QVERIFY(!timeline->isSkySelected());
        QTest::mouseClick(timeline.get(), Qt::LeftButton, Qt::ShiftModifier,
                          timeline->TitleRect(timeline->SkyRow()).center());
        QVERIFY(timeline->isSkySelected());
        QCOMPARE(timeline->getSelectedCloudLayer(), 0);
        QVERIFY(!timeline->isTerrainSelected());
        QVERIFY(!timeline->isWaterSelected());
    }

    void aStormIsSelectedByItsIndex()
    {
        QCOMPARE(timeline->GetSelectedStorm(), -1);
        // A storm spans a range of time, so a click anywhere inside it counts; 0.35 below lies in
        // the first storm's 0.3 to 0.5.
        QTest::mouseClick(timeline.get(), Qt::LeftButton, {}, At(timeline->StormRow(), 0.8));
        QCOMPARE(SkyTimelineWidget::GetSelection(), Selection({SelectionIdentifier(SelectionIdentifier::STORM, 1)}));
        // Pins the number behind STORM, so inserting a type before it in the enum fails here.
        QCOMPARE(SkyTimelineWidget::GetSelection().begin()->type, SelectionIdentifier::Type(5));
        QCOMPARE(timeline->GetSelectedStorm(), 1);
        QTest::mouseClick(timeline.get(), Qt::LeftButton, {}, At(timeline->StormRow(), 0.35));
        QCOMPARE(timeline->GetSelectedStorm(), 0);
        QCOMPARE(timeline->GetSelectedStorms(), std::vector<orvel::clouds::CloudKeyframer::Storm*>{
                                                    sequence->clouds->GetStorm(0)});
    }

    // One drag is one edit: storeForUndo once, before anything moved (a snapshot taken then holds the old
    // times), then propertiesChanged for the moves; every selected element moves by the same time.
    void draggingSelectedElementsMovesThemAfterOneStoreForUndo()
    {
        auto* clouds = sequence->clouds;
        const int cloud = timeline->CloudRow(0);
        QTest::mouseClick(timeline.get(), Qt::LeftButton, {}, At(cloud, 0.4));
        // Adds a storm to the selected keyframe, so the drag has to move elements of two kinds.
        QTest::mouseClick(timeline.get(), Qt::LeftButton, Qt::ShiftModifier, At(timeline->StormRow(), 0.35));
        std::unique_ptr<orvel::sky::ChunkInputOutput> snapshot;
        QStringList order;
        // The slot runs inside the emit, so the snapshot holds the data exactly as it is when the
        // signal comes. Had the first move been made by then, the restored times below would
        // differ.
        connect(timeline.get(), &SkyTimelineWidget::storeForUndo, this, [&] {
            snapshot = sequence->Snapshot();
            order << "storeForUndo";
        });
        connect(timeline.get(), &SkyTimelineWidget::propertiesChanged, this, [&] { order << "propertiesChanged"; });

        // The press lands on an element that is already selected and must keep the whole
        // selection, or the storm would stay behind.
        aerochron::test::Drag(timeline.get(), At(cloud, 0.4), At(cloud, 0.55), 5);

        QCOMPARE(order.count("storeForUndo"), 1);
        QCOMPARE(order.first(), QString("storeForUndo"));
        QVERIFY(order.count("propertiesChanged") >= 1);
        // The time of one pixel. Press and release fall on whole pixels, so the keyframe can miss
        // 0.55 by a little over one of them.
        const double pixel = timeline->TimeAtX(1) - timeline->TimeAtX(0);
        QVERIFY(std::fabs(clouds->GetKeyframe(1)->time - 0.55) <= 1.5 * pixel);
        // The storm is checked against the distance the keyframe really moved, about 0.15, and not
        // the ideal one. Its start and end shift alike, to about 0.45 and 0.65, so its length
        // stays.
        const double moved = clouds->GetKeyframe(1)->time - 0.4;
        QVERIFY(std::fabs(clouds->GetStorm(0)->start_time - (0.3 + moved)) < 1e-5);
        QVERIFY(std::fabs(clouds->GetStorm(0)->end_time - (0.5 + moved)) < 1e-5);

        QVERIFY(snapshot);
        // Restored into a separate sequence, so the old times can be compared exactly while the
        // edited data stays as it is.
        auto before = TestSequence::Restore(*snapshot);
        QVERIFY(before);
        QCOMPARE(TestSequence::Times(before->cloudKeyframer), (std::vector<float>{0.1f, 0.4f, 0.7f}));
        QCOMPARE(before->cloudKeyframer->GetStorm(0)->start_time, 0.3f);
    }

    // Past a neighbour, the keyframer's order follows the times; the moved keyframe stays selected.
    void aKeyframeDraggedPastAnotherStaysSelected()
    {
        auto* clouds = sequence->clouds;
        const int cloud = timeline->CloudRow(0);
        QTest::mouseClick(timeline.get(), Qt::LeftButton, {}, At(cloud, 0.1));
        // Taken while the keyframe is still at position 0. The drag to 0.5 passes the one at 0.4,
        // after which the same identifier must be found at position 1.
        const SelectionIdentifier moved = CloudKey(clouds, 0);
        aerochron::test::Drag(timeline.get(), At(cloud, 0.1), At(cloud, 0.5), 4);
        QCOMPARE(SkyTimelineWidget::GetSelection(), Selection({moved}));
        const std::vector<float> times = TestSequence::Times(clouds);
        QVERIFY(std::is_sorted(times.begin(), times.end()));
        QCOMPARE(CloudKey(clouds, 1), moved);
    }

    void draggingTheMarkerSetsTheSkyTime()
    {
        Signals spies(timeline.get());
        const QPoint handle = timeline->MarkerHandleRect().center();
        // The marker stands at the sky time, which is 0.5 in a new sequence.
        QCOMPARE(handle.x(), timeline->XAtTime(0.5));
        const QPoint to(timeline->XAtTime(0.8), handle.y());
        aerochron::test::Drag(timeline.get(), handle, to);
        // Compared with the time of the pixel and not with 0.8, which may fall between two pixels.
        QVERIFY(std::fabs(sequence->sky->GetTimeDays() - timeline->TimeAtX(to.x())) < 1e-9);
        QVERIFY(spies.Count("timeChanged") >= 1);
        // Moving the marker changes the viewed time, not the sequence, so there is nothing to
        // undo.
        QCOMPARE(spies.Count("storeForUndo"), 0);
        QCOMPARE(spies.Count("propertiesChanged"), 0);

        // Elsewhere the bottom row scrolls the view and leaves the time.
        const double time = sequence->sky->GetTimeDays();
        // Same height as the handle but at 0.2, well away from the marker now near 0.8, so the
        // press grabs the scale.
        const QPoint scale(timeline->XAtTime(0.2), handle.y());
        aerochron::test::Drag(timeline.get(), scale, scale + QPoint(100, 0));
        // Dragging to the right brings earlier times into view. In a widget 800 pixels wide that
        // shows one day, 100 pixels are at least 0.125 day, so a start below -0.05 leaves a
        // margin.
        QVERIFY(timeline->VisibleStart() < -0.05);
        QCOMPARE(sequence->sky->GetTimeDays(), time);
    }

    void theWheelZoomsAroundThePointer()
    {
        const QPoint p = At(timeline->CloudRow(0), 0.4);
        const double under = timeline->TimeAtX(p.x());
        // An angle delta of 240 is two notches of a common wheel. sendEvent() delivers at once, so
        // the event can live on the stack.
        QWheelEvent in(p, timeline->mapToGlobal(p), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
        QApplication::sendEvent(timeline.get(), &in);
        QVERIFY(timeline->VisibleLength() < 0.7);
        // The time under the pointer is the fixed point of the zoom: the range shrinks on both
        // sides of it.
        QVERIFY(std::fabs(timeline->TimeAtX(p.x()) - under) < 1e-9);
    }

    // Delete, copy and paste over a table of selections: the keyframes left, and one storeForUndo per
    // edit that changed something.
    void deleteCopyAndPaste_data()
    {
        QTest::addColumn<QString>("select");    // s0 s1: sky keyframes; c0..c2: cloud keyframes; d0: 2D; t0 t1: storms
        QTest::addColumn<QString>("operation"); // delete, copypaste or paste
        QTest::addColumn<double>("marker");
        QTest::addColumn<std::vector<float>>("sky");
        QTest::addColumn<std::vector<float>>("clouds");
        QTest::addColumn<std::vector<float>>("clouds2D");
        QTest::addColumn<int>("storms");
        QTest::addColumn<int>("edits");
        using V = std::vector<float>;
        QTest::newRow("delete one") << "c1" << "delete" << 0.5 << V{0.2f, 0.6f} << V{0.1f, 0.7f} << V{0.5f} << 2 << 1;
        // One deletion over four rows is a single edit, so it can be undone in one go.
        QTest::newRow("delete across layers and a storm")
            << "s0 c0 d0 t1" << "delete" << 0.5 << V{0.6f} << V{0.4f, 0.7f} << V{} << 1 << 1;
        // With nothing selected no undo step may be stored, as it would hold a state equal to the
        // current one.
        QTest::newRow("delete nothing") << "" << "delete" << 0.5 << V{0.2f, 0.6f} << V{0.1f, 0.4f, 0.7f} << V{0.5f}
                                        << 2 << 0;
        // The earliest copied keyframe goes to the marker and the others keep their distance: 0.1
        // becomes 0.8, and 0.4 becomes 0.8 + 0.3 = 1.1, past the visible range.
        QTest::newRow("paste two cloud keyframes at the marker")
            << "c0 c1" << "copypaste" << 0.8 << V{0.2f, 0.6f} << V{0.1f, 0.4f, 0.7f, 0.8f, 1.1f} << V{0.5f} << 2 << 1;
        // The earliest time is sought across layers: the 2D keyframe at 0.5 goes to 0.05, and the
        // sky keyframe at 0.6, being 0.1 later, to 0.15.
        QTest::newRow("paste into the layers they came from")
            << "s1 d0" << "copypaste" << 0.05 << V{0.15f, 0.2f, 0.6f} << V{0.1f, 0.4f, 0.7f} << V{0.05f, 0.5f} << 2 << 1;
        // Runs after rows that did copy, each with its own time line, so what they copied must not
        // carry over.
        QTest::newRow("paste with nothing copied")
            << "" << "paste" << 0.5 << V{0.2f, 0.6f} << V{0.1f, 0.4f, 0.7f} << V{0.5f} << 2 << 0;
    }
    void deleteCopyAndPaste()
    {
        QFETCH(QString, select);
        QFETCH(QString, operation);
        QFETCH(double, marker);
        QFETCH(std::vector<float>, sky);
        QFETCH(std::vector<float>, clouds);
        QFETCH(std::vector<float>, clouds2D);
        QFETCH(int, storms);
        QFETCH(int, edits);

        const double skyTimes[] = {0.2, 0.6}, cloudTimes[] = {0.1, 0.4, 0.7}, stormTimes[] = {0.35, 0.8};
        for (const QString& item : select.split(' ', Qt::SkipEmptyParts))
        {
            const int i = item.mid(1).toInt();
            QPoint p;
            switch (item[0].toLatin1())
            {
            case 's': p = At(timeline->SkyRow(), skyTimes[i]); break;
            case 'c': p = At(timeline->CloudRow(0), cloudTimes[i]); break;
            case 'd': p = At(timeline->CloudRow(1), 0.5); break;
            case 't': p = At(timeline->StormRow(), stormTimes[i]); break;
            }
            // Shift on each click, the first included, collects the items; a plain click would
            // leave just the last one.
            QTest::mouseClick(timeline.get(), Qt::LeftButton, Qt::ShiftModifier, p);
        }
        // Confirms that each click hit an element of its own, so a wrong position fails here and
        // not as a puzzling result of the edit.
        QCOMPARE(int(SkyTimelineWidget::GetSelection().size()), int(select.split(' ', Qt::SkipEmptyParts).size()));
        Signals spies(timeline.get());
        // The paste position is taken from the sky time, so no marker drag is needed.
        sequence->sky->SetTime(marker);

        if (operation == "delete")
            timeline->DeleteKeyframes();
        else
        {
            if (operation == "copypaste")
                timeline->CopyKeyframes();
            QCOMPARE(spies.Total(), 0); // copying changes no data
            timeline->PasteKeyframes();
        }

        // The lengths are compared first, which keeps the index within both vectors. The tolerance
        // absorbs the float rounding of pasted times; the order matters, so the keyframers must be
        // sorted by time.
        auto near = [](std::vector<float> a, const std::vector<float>& b) {
            if (a.size() != b.size())
                return false;
            for (size_t i = 0; i < a.size(); ++i)
                if (std::fabs(a[i] - b[i]) > 1e-5f)
                    return false;
            return true;
        };
        QVERIFY2(near(TestSequence::Times(sequence->sky), sky), "sky keyframes");
        QVERIFY2(near(TestSequence::Times(sequence->clouds), clouds), "cloud keyframes");
        QVERIFY2(near(TestSequence::Times(sequence->clouds2D), clouds2D), "2D cloud keyframes");
        QCOMPARE(sequence->clouds->GetNumStorms(), storms);
        // An edit gives one of each signal however many elements it touches; an empty delete or
        // paste gives neither.
        QCOMPARE(spies.Count("storeForUndo"), edits);
        QCOMPARE(spies.Count("propertiesChanged"), edits);
        if (operation != "delete" && edits)
        {
            // The copies are selected, and hold the values of what was copied.
            QCOMPARE(int(SkyTimelineWidget::GetSelection().size()), int(select.split(' ').size()));
            if (select == "c0 c1")
            {
                const auto pasted = timeline->GetSelectedCloudKeyframes();
                QCOMPARE(pasted.size(), size_t(2));
                std::vector<float> cloudiness{pasted[0]->cloudiness, pasted[1]->cloudiness};
                // The order in which the selected keyframes are returned is not part of the test,
                // so the values are sorted before they are compared.
                std::sort(cloudiness.begin(), cloudiness.end());
                QCOMPARE(cloudiness, (std::vector<float>{0.3f, 0.5f}));
            }
        }
    }

    void aKeyframerAddedTwiceHasOneRow()
    {
        timeline->AddCloudKeyframer(sequence->clouds);
        timeline->AddCloudKeyframer(sequence->clouds2D);
        QCOMPARE(timeline->RowCount(), 4);
        timeline->ClearCloudKeyframers();
        // Clearing removes the storm row along with both cloud rows and leaves the sky.
        QCOMPARE(timeline->RowCount(), 1);
        timeline->AddCloudKeyframer(sequence->clouds2D);
        timeline->AddCloudKeyframer(sequence->clouds2D);
        QCOMPARE(timeline->RowCount(), 2);
        // The 2D keyframer is found under 1 although it is now the sole cloud row, so this number
        // is not a count of the rows added.
        QCOMPARE(timeline->GetCloudKeyframer(1), sequence->clouds2D);
        // The storm row needs the other cloud keyframer; the 2D one alone brings none.
        QCOMPARE(timeline->StormRow(), -1);
    }

    // Refreshing from the data, setting the data and adding keyframers announce nothing; a selected keyframe
    // that went away behind the time line's back leaves the selection quietly.
    void refreshingAndSettingEmitNothing()
    {
        timeline->SelectAll();
        // Sky keyframes, cloud keyframes, the 2D keyframe and storms: 8 elements.
        QCOMPARE(int(SkyTimelineWidget::GetSelection().size()), 2 + 3 + 1 + 2);
        Signals spies(timeline.get());
        timeline->UpdateControlsFromData();
        timeline->SetEnvironment(sequence->environment.get());
        timeline->SetSkyKeyframer(sequence->sky);
        timeline->AddCloudKeyframer(sequence->clouds);
        timeline->SetExperimentalFeaturesEnabled(true);
        // Deleted directly in the keyframer, so the time line learns of it at the next
        // UpdateControlsFromData(), which drops the stale identifier and leaves 7.
        sequence->clouds->DeleteKeyframe(0);
        timeline->UpdateControlsFromData();
        QCOMPARE(spies.Total(), 0);
        QCOMPARE(int(SkyTimelineWidget::GetSelection().size()), 2 + 2 + 1 + 2);

        timeline->ClearSelection();
        QCOMPARE(spies.Count("selectionChanged"), 1);
        // The selection is already empty, so clearing it again changes nothing and the count stays
        // at 1.
        timeline->ClearSelection();
        QCOMPARE(spies.Count("selectionChanged"), 1);
    }
};

AEROCHRON_TEST_MAIN(TimelineTest)
#include "test_timeline.moc"
