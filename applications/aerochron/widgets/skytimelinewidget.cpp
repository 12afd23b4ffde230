/*
 * Draws the keyframes and storms of a sky and its cloud layers as rows over a common time axis,
 * and edits them with the mouse and with actions. Rows and their elements are worked out from the
 * keyframers whenever they are needed, so painting and hit tests follow the current data. The
 * selection is shared by all time lines and holds identifiers, not pointers; these are resolved on
 * use, and ones that no longer resolve are skipped. An edit emits storeForUndo before it changes
 * data, then sorts where needed, calls AnnounceEdit and sets the new selection. The keyframers and
 * the environment belong to the caller and are not deleted here.
 */
#include "skytimelinewidget.h"

#include "clouds/keyframes/environment.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

using orvel::clouds::CloudKeyframe;
using orvel::clouds::CloudKeyframer;
using orvel::clouds::SelectionIdentifier;
using orvel::sky::SkyKeyframe;

namespace
{
// The program's one selection, and the number of time lines that share it.
SkyTimelineWidget::Selection& TheSelection()
{
    static SkyTimelineWidget::Selection selection;
    return selection;
}
int instances = 0;

constexpr int kTitleWidth = 84;
constexpr int kScaleHeight = 22;
constexpr int kMaxRowHeight = 36;
constexpr int kMinRowHeight = 14;
constexpr int kKeyframeHalfWidth = 5;
constexpr int kHandleHalfWidth = 5;
constexpr double kMinLength = 1.0 / 1440.0; // a minute
constexpr double kMaxLength = 1000.0;       // days
// A new storm lasts this long (days), with this radius (km).
constexpr float kNewStormLength = 0.1f;
constexpr float kNewStormRadiusKm = 10.0f;

// The selection stores ids as signed numbers. An id above the int32 range becomes negative here,
// and the cast back in KeyframeOf restores it.
int32_t IdIndex(unsigned uniqueId) { return static_cast<int32_t>(uniqueId); }

// Tick spacings of the scale, in days: minutes, hours, then days.
const double kTickSteps[] = {1.0 / 1440, 5.0 / 1440, 15.0 / 1440, 30.0 / 1440, 1.0 / 24, 2.0 / 24, 3.0 / 24,
                             6.0 / 24,   12.0 / 24,  1.0,         2.0,         5.0,         10.0,     20.0,
                             50.0,       100.0,      200.0};

// Labels a tick with the day if the ticks are whole days apart or the tick falls on midnight,
// otherwise with the time of day. At a step of 0.25, time 2.25 gives "06:00" and time 3.0 gives
// "Day 3".
QString TimeLabel(double days, double step)
{
    // Tick times are sums of steps and can end just below a whole day. The small addition makes
    // 2.9999999999 count as day 3.
    const double day = std::floor(days + 1e-9);
    if (step >= 1.0 || std::fabs(days - day) < 1e-9)
        return SkyTimelineWidget::tr("Day %1").arg(qint64(day));
    const int minutes = int(std::lround((days - day) * 1440.0)) % 1440;
    return QString("%1:%2").arg(minutes / 60, 2, 10, QChar('0')).arg(minutes % 60, 2, 10, QChar('0'));
}
} // namespace

SkyTimelineWidget::SkyTimelineWidget(QWidget* parent) : QWidget(parent)
{
    // The selection is static and would outlive the widgets. Clearing it with the first time line
    // and again after the last one keeps identifiers of an earlier set of time lines from being
    // carried over.
    if (instances++ == 0)
        TheSelection().clear();
    setMouseTracking(false);
    setFocusPolicy(Qt::ClickFocus);

    auto makeAction = [this](const QString& text, auto function) {
        QAction* action = new QAction(text, this);
        connect(action, &QAction::triggered, this, function);
        QWidget::addAction(action);
        return action;
    };
    makeAction(tr("Add Sky Keyframe"), [this] { AddSkyKeyframe(); });
    makeAction(tr("Add Cloud Keyframe"), [this] { AddCloudKeyframe(0); });
    makeAction(tr("Add 2D Cloud Keyframe"), [this] { AddCloudKeyframe(1); });
    addStormAction = makeAction(tr("Add Storm"), [this] { AddStorm(); });
    // Hidden until SetExperimentalFeaturesEnabled shows it.
    addStormAction->setVisible(false);
    QAction* separator = new QAction(this);
    separator->setSeparator(true);
    QWidget::addAction(separator);
    makeAction(tr("Copy"), [this] { CopyKeyframes(); });
    makeAction(tr("Paste"), [this] { PasteKeyframes(); });
    makeAction(tr("Delete"), [this] { DeleteKeyframes(); });
}

SkyTimelineWidget::~SkyTimelineWidget()
{
    if (--instances == 0)
        TheSelection().clear();
}

// ---- What it shows ----

void SkyTimelineWidget::SetEnvironment(orvel::clouds::Environment* e)
{
    environment = e;
    // The environment takes part in LayerOf, so the number of rows, and with it the size hints,
    // can change.
    updateGeometry();
    update();
}

void SkyTimelineWidget::SetScene(orvel::scene::Scene* s) { scene = s; }

void SkyTimelineWidget::SetSkyKeyframer(orvel::sky::SkyKeyframer* sky)
{
    // Only a change from no sky to a sky moves the view. Replacing one sky by another keeps the
    // range the user has scrolled or zoomed to.
    const bool first = skyKeyframer == nullptr;
    skyKeyframer = sky;
    if (sky && first)
    {
        const double start = sky->GetLoopStart(), length = sky->GetLoopPeriod();
        // Fits the loop with a margin of 5% on both sides: a loop from 0 to 2 days shows -0.1 to
        // 2.1. A loop without a positive, finite length leaves the range alone.
        if (std::isfinite(start) && std::isfinite(length) && length > 0.0)
            SetVisibleRange(start - 0.05 * length, 1.1 * length);
    }
    updateGeometry();
    update();
}

void SkyTimelineWidget::AddCloudKeyframer(CloudKeyframer* keyframer)
{
    // Null must be kept out because LayerOf dereferences every entry of the list. A keyframer
    // already in the list is not added twice.
    if (!keyframer || std::find(cloudKeyframers.begin(), cloudKeyframers.end(), keyframer) != cloudKeyframers.end())
        return;
    cloudKeyframers.push_back(keyframer);
    updateGeometry();
    update();
}

void SkyTimelineWidget::ClearCloudKeyframers()
{
    cloudKeyframers.clear();
    updateGeometry();
    update();
}

// Gives 0 for the layer of 3D clouds and 1 for the 2D layer. The environment's own two keyframers
// decide first; any other keyframer is placed by its GetMake2DTextures flag.
int SkyTimelineWidget::LayerOf(const CloudKeyframer* keyframer) const
{
    if (environment)
    {
        if (keyframer == environment->cloudKeyframer)
            return 0;
        if (keyframer == environment->cloud2DKeyframer)
            return 1;
    }
    return keyframer->GetMake2DTextures() ? 1 : 0;
}

CloudKeyframer* SkyTimelineWidget::GetCloudKeyframer(int layer) const
{
    // The first keyframer added for a layer wins. A later one of the same layer stays in the list
    // but has no row.
    for (CloudKeyframer* k : cloudKeyframers)
        if (LayerOf(k) == layer)
            return k;
    return nullptr;
}

void SkyTimelineWidget::SetExperimentalFeaturesEnabled(bool enabled)
{
    experimentalFeatures = enabled;
    addStormAction->setVisible(enabled);
}

// ---- Rows and elements ----

std::vector<SkyTimelineWidget::Row> SkyTimelineWidget::Rows() const
{
    // The order here is the order on screen, from the top. A row exists only while its keyframer
    // does, and ElementsOf relies on that when it uses the keyframer without a null check. Storms
    // belong to the keyframer of layer 0, so their row depends on that layer.
    std::vector<Row> rows;
    if (skyKeyframer)
        rows.push_back({RowKind::Sky, -1});
    for (int layer : {0, 1})
        if (GetCloudKeyframer(layer))
            rows.push_back({RowKind::Cloud, layer});
    if (GetCloudKeyframer(0))
        rows.push_back({RowKind::Storms, 0});
    return rows;
}

int SkyTimelineWidget::SkyRow() const
{
    const std::vector<Row> rows = Rows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].kind == RowKind::Sky)
            return int(i);
    return -1;
}

int SkyTimelineWidget::CloudRow(int layer) const
{
    const std::vector<Row> rows = Rows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].kind == RowKind::Cloud && rows[i].layer == layer)
            return int(i);
    return -1;
}

int SkyTimelineWidget::StormRow() const
{
    const std::vector<Row> rows = Rows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].kind == RowKind::Storms)
            return int(i);
    return -1;
}

namespace
{
int RowHeight(int widgetHeight, int rows, int minRowHeight)
{
    if (rows <= 0)
        return minRowHeight;
    // Shares the height above the scale equally, within limits. A height of 150 with 4 rows gives
    // (150 - 22) / 4 = 32 pixels; a height of 400 would give 94 and is held at 36, leaving empty
    // space below the rows. The inner max keeps the upper limit from falling below the lower one
    // when the font is large, which std::clamp requires.
    return std::clamp((widgetHeight - kScaleHeight) / rows, minRowHeight, std::max(minRowHeight, kMaxRowHeight));
}
} // namespace

int SkyTimelineWidget::MinRowHeight() const
{
    // A row holds its title on one line.
    return std::max(kMinRowHeight, fontMetrics().height() + 2);
}

QSize SkyTimelineWidget::minimumSizeHint() const
{
    return QSize(kTitleWidth + 64, kScaleHeight + std::max(1, RowCount()) * MinRowHeight());
}

QSize SkyTimelineWidget::sizeHint() const
{
    return QSize(kTitleWidth + 480, kScaleHeight + std::max(2, RowCount()) * std::max(MinRowHeight(), 24));
}

QRect SkyTimelineWidget::RowRect(int row) const
{
    const int h = RowHeight(height(), RowCount(), MinRowHeight());
    return QRect(kTitleWidth, row * h, std::max(1, width() - kTitleWidth), h);
}

QRect SkyTimelineWidget::TitleRect(int row) const
{
    const int h = RowHeight(height(), RowCount(), MinRowHeight());
    return QRect(0, row * h, kTitleWidth, h);
}

QRect SkyTimelineWidget::ScaleRect() const
{
    return QRect(kTitleWidth, height() - kScaleHeight, std::max(1, width() - kTitleWidth), kScaleHeight);
}

QRect SkyTimelineWidget::MarkerHandleRect() const
{
    const QRect scale = ScaleRect();
    return QRect(XAtTime(MarkerTime()) - kHandleHalfWidth, scale.top(), 2 * kHandleHalfWidth + 1, scale.height());
}

int SkyTimelineWidget::XAtTime(double days) const
{
    // Maps viewStart to the right edge of the titles and viewStart + viewLength to the right edge
    // of the widget. With a width of 564, a start of 2 and a length of 1, time 2.5 lands at 84 +
    // 0.5 * 480 = 324; TimeAtX is the inverse.
    const double x = kTitleWidth + (days - viewStart) / viewLength * std::max(1, width() - kTitleWidth);
    // Times far outside the view would give values that do not fit an int, so they are limited
    // first. The limits are well beyond any screen, so such elements still lie out of sight.
    return int(std::lround(std::clamp(x, -1e6, 1e6)));
}

double SkyTimelineWidget::TimeAtX(double x) const
{
    return viewStart + (x - kTitleWidth) / std::max(1, width() - kTitleWidth) * viewLength;
}

void SkyTimelineWidget::SetVisibleRange(double start, double length)
{
    // One infinite or NaN value would spoil every later conversion between times and pixels, so
    // the old range is kept.
    if (!std::isfinite(start) || !std::isfinite(length))
        return;
    viewLength = std::clamp(length, kMinLength, kMaxLength);
    viewStart = start;
    update();
}

double SkyTimelineWidget::MarkerTime() const { return skyKeyframer ? skyKeyframer->GetTimeDays() : 0.0; }

int SkyTimelineWidget::RowAt(QPoint p) const
{
    const int rows = RowCount();
    for (int i = 0; i < rows; ++i)
        if (p.y() >= RowRect(i).top() && p.y() <= RowRect(i).bottom())
            return i;
    // Reached for the scale and for the space left below the rows when they have their greatest
    // height.
    return -1;
}

QString SkyTimelineWidget::RowTitle(const Row& row) const
{
    switch (row.kind)
    {
    case RowKind::Sky:
        return tr("Sky");
    case RowKind::Cloud:
        return row.layer == 0 ? tr("Clouds") : tr("2D Clouds");
    case RowKind::Storms:
        return tr("Storms");
    }
    return {};
}

// A storms row would get the identifier of cloud layer 0, the same as the "Clouds" title. Callers
// therefore leave storms rows out before they ask.
SelectionIdentifier SkyTimelineWidget::TitleId(const Row& row) const
{
    if (row.kind == RowKind::Sky)
        return SelectionIdentifier(SelectionIdentifier::SKY);
    return SelectionIdentifier(SelectionIdentifier::CLOUD_LAYER, row.layer);
}

std::vector<SkyTimelineWidget::Element> SkyTimelineWidget::ElementsOf(const Row& row) const
{
    std::vector<Element> elements;
    switch (row.kind)
    {
    case RowKind::Sky:
        for (int i = 0; i < skyKeyframer->GetNumKeyframes(); ++i)
        {
            const orvel::sky::BaseKeyframe* k = skyKeyframer->GetKeyframe(i);
            // Keyframes are identified by their unique id, which stays the same when sorting
            // changes their index. A keyframe is a single moment, so start and end are equal.
            elements.push_back(
                {SelectionIdentifier(SelectionIdentifier::SKY_KEYFRAME, -1, IdIndex(k->uniqueId)), k->time, k->time});
        }
        break;
    case RowKind::Cloud:
    {
        const CloudKeyframer* keyframer = GetCloudKeyframer(row.layer);
        for (int i = 0; i < keyframer->GetNumKeyframes(); ++i)
        {
            const orvel::sky::BaseKeyframe* k = keyframer->GetKeyframe(i);
            elements.push_back({SelectionIdentifier(SelectionIdentifier::CLOUD_KEYFRAME, row.layer, IdIndex(k->uniqueId)),
                                k->time, k->time});
        }
        break;
    }
    case RowKind::Storms:
    {
        CloudKeyframer* keyframer = GetCloudKeyframer(0);
        for (int i = 0; i < keyframer->GetNumStorms(); ++i)
        {
            const CloudKeyframer::Storm* s = keyframer->GetStorm(i);
            // A storm is identified by its index, so the identifier means another storm, or none,
            // once an earlier storm is deleted.
            elements.push_back({SelectionIdentifier(SelectionIdentifier::STORM, i), s->start_time, s->end_time});
        }
        break;
    }
    }
    return elements;
}

// Finds the element nearest to the point in its row, and leaves the output untouched if there is
// none.
bool SkyTimelineWidget::ElementAt(QPoint p, Element& found) const
{
    const int rowIndex = RowAt(p);
    if (rowIndex < 0 || p.x() < kTitleWidth)
        return false;
    const Row row = Rows()[size_t(rowIndex)];
    // Starting one above the half width accepts distances of up to 5 pixels. Inside a storm's bar
    // the distance is 0. At equal distance the element that comes first in the row wins, as only a
    // smaller distance replaces it.
    int best = kKeyframeHalfWidth + 1;
    bool any = false;
    for (const Element& e : ElementsOf(row))
    {
        const int x0 = XAtTime(e.start), x1 = XAtTime(e.end);
        int distance;
        if (p.x() >= x0 && p.x() <= x1)
            distance = 0;
        else
            distance = std::min(std::abs(p.x() - x0), std::abs(p.x() - x1));
        if (distance < best)
        {
            best = distance;
            found = e;
            any = true;
        }
    }
    return any;
}

orvel::sky::BaseKeyframer* SkyTimelineWidget::KeyframerOf(const SelectionIdentifier& id) const
{
    if (id.type == SelectionIdentifier::SKY_KEYFRAME)
        return skyKeyframer;
    if (id.type == SelectionIdentifier::CLOUD_KEYFRAME)
        return GetCloudKeyframer(id.index1);
    // Titles and storms have no keyframer in this sense. Through this null, KeyframeOf also gives
    // null for them, which the edits use to pass over them.
    return nullptr;
}

orvel::sky::BaseKeyframe* SkyTimelineWidget::KeyframeOf(const SelectionIdentifier& id) const
{
    orvel::sky::BaseKeyframer* keyframer = KeyframerOf(id);
    return keyframer ? keyframer->GetKeyframeByUniqueId(static_cast<unsigned>(id.index2)) : nullptr;
}

bool SkyTimelineWidget::Exists(const SelectionIdentifier& id) const
{
    switch (id.type)
    {
    case SelectionIdentifier::SKY:
        return skyKeyframer != nullptr;
    case SelectionIdentifier::CLOUD_LAYER:
        return GetCloudKeyframer(id.index1) != nullptr;
    case SelectionIdentifier::SKY_KEYFRAME:
    case SelectionIdentifier::CLOUD_KEYFRAME:
        return KeyframeOf(id) != nullptr;
    case SelectionIdentifier::STORM:
    {
        CloudKeyframer* k = GetCloudKeyframer(0);
        return k && k->GetStorm(int(id.index1)) != nullptr;
    }
    default:
        return false;
    }
}

// Gives the time from which a drag starts, for a storm its start. Returns false for row titles and
// for elements that no longer exist, so these are left out of a drag.
bool SkyTimelineWidget::ElementTime(const SelectionIdentifier& id, double& time) const
{
    if (id.type == SelectionIdentifier::STORM)
    {
        CloudKeyframer* k = GetCloudKeyframer(0);
        const CloudKeyframer::Storm* s = k ? k->GetStorm(int(id.index1)) : nullptr;
        if (!s)
            return false;
        time = s->start_time;
        return true;
    }
    const orvel::sky::BaseKeyframe* k = KeyframeOf(id);
    if (!k)
        return false;
    time = k->time;
    return true;
}

void SkyTimelineWidget::SetElementTime(const SelectionIdentifier& id, double time)
{
    if (id.type == SelectionIdentifier::STORM)
    {
        CloudKeyframer* k = GetCloudKeyframer(0);
        if (CloudKeyframer::Storm* s = k ? k->GetStorm(int(id.index1)) : nullptr)
        {
            // The length is taken before the start changes, so a storm moves as a whole: one from
            // 1.0 to 1.5 moved to 2.0 ends at 2.5.
            const float length = s->end_time - s->start_time;
            s->start_time = float(time);
            s->end_time = float(time) + length;
        }
        return;
    }
    if (orvel::sky::BaseKeyframe* k = KeyframeOf(id))
    {
        // The order of the keyframes may be wrong after this. The caller sorts once all times are
        // set.
        k->time = float(time);
        k->checksum = 0;
    }
}

// ---- Selection ----

const SkyTimelineWidget::Selection& SkyTimelineWidget::GetSelection() { return TheSelection(); }

void SkyTimelineWidget::Select(const Selection& selection)
{
    // An unchanged selection emits nothing, so handlers can call Select again without an endless
    // exchange, and a box drag signals only when its contents change.
    if (selection == TheSelection())
        return;
    TheSelection() = selection;
    update();
    emit selectionChanged();
}

void SkyTimelineWidget::SelectAll()
{
    Selection all;
    for (const Row& row : Rows())
        for (const Element& e : ElementsOf(row))
            all.insert(e.id);
    Select(all);
}

void SkyTimelineWidget::ClearSelection() { Select({}); }

int SkyTimelineWidget::getSelectedCloudLayer() const
{
    // With several layers selected, the first in the order of the set is returned. A layer without
    // a keyframer is skipped, and -1 means none.
    for (const SelectionIdentifier& id : TheSelection())
        if (id.type == SelectionIdentifier::CLOUD_LAYER && GetCloudKeyframer(id.index1))
            return id.index1;
    return -1;
}

int SkyTimelineWidget::GetSelectedStorm() const
{
    for (const SelectionIdentifier& id : TheSelection())
        if (id.type == SelectionIdentifier::STORM && Exists(id))
            return id.index1;
    return -1;
}

bool SkyTimelineWidget::AnyCloudKeyframesSelected() const { return !GetSelectedCloudKeyframes().empty(); }

bool SkyTimelineWidget::AnySkyKeyframesSelected() const { return !GetSelectedSkyKeyframes().empty(); }

bool SkyTimelineWidget::isSkySelected() const
{
    return skyKeyframer && TheSelection().count(SelectionIdentifier(SelectionIdentifier::SKY)) > 0;
}

std::vector<SkyKeyframe*> SkyTimelineWidget::GetSelectedSkyKeyframes() const
{
    std::vector<SkyKeyframe*> keyframes;
    for (const SelectionIdentifier& id : TheSelection())
        if (id.type == SelectionIdentifier::SKY_KEYFRAME)
            if (orvel::sky::BaseKeyframe* k = KeyframeOf(id))
                keyframes.push_back(static_cast<SkyKeyframe*>(k));
    return keyframes;
}

std::vector<CloudKeyframe*> SkyTimelineWidget::GetSelectedCloudKeyframes() const
{
    std::vector<CloudKeyframe*> keyframes;
    for (const SelectionIdentifier& id : TheSelection())
        if (id.type == SelectionIdentifier::CLOUD_KEYFRAME)
            if (orvel::sky::BaseKeyframe* k = KeyframeOf(id))
                keyframes.push_back(static_cast<CloudKeyframe*>(k));
    return keyframes;
}

std::vector<CloudKeyframer::Storm*> SkyTimelineWidget::GetSelectedStorms() const
{
    std::vector<CloudKeyframer::Storm*> storms;
    CloudKeyframer* k = GetCloudKeyframer(0);
    if (!k)
        return storms;
    for (const SelectionIdentifier& id : TheSelection())
        if (id.type == SelectionIdentifier::STORM)
            if (CloudKeyframer::Storm* s = k->GetStorm(int(id.index1)))
                storms.push_back(s);
    return storms;
}

void SkyTimelineWidget::UpdateControlsFromData()
{
    // Drops the identifiers whose element is gone, for example after the data was changed
    // elsewhere. It does so without selectionChanged. erase returns the next position, so the loop
    // advances in either case.
    Selection& selection = TheSelection();
    for (auto it = selection.begin(); it != selection.end();)
        it = Exists(*it) ? std::next(it) : selection.erase(it);
    update();
}

// ---- Edits ----

void SkyTimelineWidget::AnnounceEdit()
{
    update();
    emit propertiesChanged();
    emit repaint3DView();
}

void SkyTimelineWidget::CopyKeyframes()
{
    // Holds whole copies, so later edits or deletions do not alter what is pasted. Layer -1 marks
    // a sky keyframe, and the unused half of the entry stays at its defaults. Storms are not
    // copied.
    std::vector<CopiedKeyframe> buffer;
    for (const SelectionIdentifier& id : TheSelection())
    {
        if (id.type == SelectionIdentifier::SKY_KEYFRAME)
        {
            if (const orvel::sky::BaseKeyframe* k = KeyframeOf(id))
                buffer.push_back({-1, *static_cast<const SkyKeyframe*>(k), CloudKeyframe()});
        }
        else if (id.type == SelectionIdentifier::CLOUD_KEYFRAME)
        {
            if (const orvel::sky::BaseKeyframe* k = KeyframeOf(id))
                buffer.push_back({id.index1, SkyKeyframe(), *static_cast<const CloudKeyframe*>(k)});
        }
    }
    // Copying with no keyframe selected keeps what was copied before.
    if (!buffer.empty())
        copied = std::move(buffer);
}

// Inserts the copied keyframes so that the earliest falls on the marker and the others keep their
// distances. Keyframes copied at 2.0 and 2.5 with the marker at 10 are pasted at 10.0 and 10.5.
void SkyTimelineWidget::PasteKeyframes()
{
    auto timeOf = [](const CopiedKeyframe& c) { return c.layer < 0 ? double(c.sky.time) : double(c.cloud.time); };
    bool any = false;
    double earliest = 0.0;
    for (const CopiedKeyframe& c : copied)
    {
        // Entries whose keyframer is absent do not count towards the earliest time. Otherwise a
        // keyframe that cannot be pasted would shift the others away from the marker.
        if (c.layer < 0 ? skyKeyframer == nullptr : GetCloudKeyframer(c.layer) == nullptr)
            continue;
        earliest = any ? std::min(earliest, timeOf(c)) : timeOf(c);
        any = true;
    }
    if (!any)
        return;

    // Emitted only once it is certain that there is something to paste, and before the first
    // insertion, so the stored state is the one before the edit.
    emit storeForUndo();
    const double marker = MarkerTime();
    Selection pasted;
    std::set<orvel::sky::BaseKeyframer*> touched;
    for (const CopiedKeyframe& c : copied)
    {
        const float t = float(marker + (timeOf(c) - earliest));
        if (c.layer < 0)
        {
            if (!skyKeyframer)
                continue;
            if (auto* k = static_cast<SkyKeyframe*>(skyKeyframer->InsertKeyframe(t)))
            {
                *k = c.sky; // the keyframe keeps its own id
                // The assignment above also copied the old time, so the new time has to be set
                // after it.
                k->time = t;
                k->checksum = 0;
                pasted.insert(SelectionIdentifier(SelectionIdentifier::SKY_KEYFRAME, -1, IdIndex(k->uniqueId)));
                touched.insert(skyKeyframer);
            }
        }
        else if (CloudKeyframer* keyframer = GetCloudKeyframer(c.layer))
        {
            if (CloudKeyframe* k = keyframer->InsertKeyframe(t))
            {
                *k = c.cloud;
                k->time = t;
                k->checksum = 0;
                pasted.insert(
                    SelectionIdentifier(SelectionIdentifier::CLOUD_KEYFRAME, c.layer, IdIndex(k->uniqueId)));
                touched.insert(keyframer);
            }
        }
    }
    // Sorting waits until all keyframes are in, and the set makes it happen once per keyframer.
    for (orvel::sky::BaseKeyframer* k : touched)
        k->SortKeyframes();
    AnnounceEdit();
    Select(pasted);
}

void SkyTimelineWidget::DeleteKeyframes()
{
    // Indices per keyframer and of the storms, each deleted from the back.
    std::map<orvel::sky::BaseKeyframer*, std::vector<int>> keyframes;
    std::vector<int> storms;
    for (const SelectionIdentifier& id : TheSelection())
    {
        if (id.type == SelectionIdentifier::STORM && Exists(id))
            storms.push_back(id.index1);
        else if (orvel::sky::BaseKeyframe* k = KeyframeOf(id))
        {
            orvel::sky::BaseKeyframer* keyframer = KeyframerOf(id);
            // The selection knows the unique id but deletion takes an index, so the index is
            // searched for by address.
            for (int i = 0; i < keyframer->GetNumKeyframes(); ++i)
                if (keyframer->GetKeyframe(i) == k)
                    keyframes[keyframer].push_back(i);
        }
    }
    if (keyframes.empty() && storms.empty())
        return;

    emit storeForUndo();
    for (auto& [keyframer, indices] : keyframes)
    {
        // Sorting through reverse iterators gives descending order, such as 4, 2, 1. Deleting from
        // the back leaves the smaller indices still to come valid.
        std::sort(indices.rbegin(), indices.rend());
        auto* cloud = dynamic_cast<CloudKeyframer*>(keyframer);
        for (int i : indices)
        {
            if (cloud)
                cloud->DeleteKeyframe(i);
            else
                keyframer->RemoveKeyframe(i);
        }
    }
    std::sort(storms.rbegin(), storms.rend());
    if (CloudKeyframer* k = GetCloudKeyframer(0))
        for (int i : storms)
            k->DeleteStorm(i);

    Selection remaining;
    // Only the titles stay selected. A storm's index must not stay, as it could now mean one of
    // the storms that moved up.
    for (const SelectionIdentifier& id : TheSelection())
        if (id.type == SelectionIdentifier::SKY || id.type == SelectionIdentifier::CLOUD_LAYER)
            remaining.insert(id);
    AnnounceEdit();
    Select(remaining);
}

void SkyTimelineWidget::AddSkyKeyframe()
{
    if (!skyKeyframer)
        return;
    emit storeForUndo();
    const double t = MarkerTime();
    // Taken before the insertion, so the new keyframe has no part in its own values. It starts
    // with what the sky has at this time, apart from its time and checksum, which are set below.
    const SkyKeyframe values = skyKeyframer->InterpolateAt(t);
    if (auto* k = static_cast<SkyKeyframe*>(skyKeyframer->InsertKeyframe(float(t))))
    {
        *k = values;
        k->time = float(t);
        k->checksum = 0;
        skyKeyframer->SortKeyframes();
        AnnounceEdit();
        Select({SelectionIdentifier(SelectionIdentifier::SKY_KEYFRAME, -1, IdIndex(k->uniqueId))});
    }
}

void SkyTimelineWidget::AddCloudKeyframe(int layer)
{
    CloudKeyframer* keyframer = GetCloudKeyframer(layer);
    if (!keyframer)
        return;
    emit storeForUndo();
    // Unlike a new sky keyframe, this one keeps the values that InsertKeyframe gave it.
    if (CloudKeyframe* k = keyframer->InsertKeyframe(float(MarkerTime())))
    {
        AnnounceEdit();
        Select({SelectionIdentifier(SelectionIdentifier::CLOUD_KEYFRAME, layer, IdIndex(k->uniqueId))});
    }
}

void SkyTimelineWidget::AddStorm()
{
    CloudKeyframer* keyframer = GetCloudKeyframer(0);
    if (!keyframer)
        return;
    emit storeForUndo();
    const float t = float(MarkerTime());
    // With the marker at 3.0 the storm lasts from 3.0 to 3.1, centred on the origin.
    CloudKeyframer::Storm* storm = keyframer->AddStorm(t, t + kNewStormLength, vec2(0.0f, 0.0f),
                                                      kNewStormRadiusKm);
    AnnounceEdit();
    // A storm is selected by index, so the new one is searched for by its address.
    for (int i = 0; i < keyframer->GetNumStorms(); ++i)
        if (keyframer->GetStorm(i) == storm)
            Select({SelectionIdentifier(SelectionIdentifier::STORM, i)});
}

void SkyTimelineWidget::MoveMarker(double days)
{
    if (!skyKeyframer || !std::isfinite(days))
        return;
    skyKeyframer->SetTime(days);
    update();
    emit timeChanged();
}

// Places each dragged element at its time from the start of the drag plus the whole distance so
// far. Steps of 0.25 and then 0.5 move an element from 2.0 to 2.25 and then 2.5, so rounding does
// not add up over many mouse events.
void SkyTimelineWidget::MoveSelection(double delta)
{
    std::set<orvel::sky::BaseKeyframer*> touched;
    for (const auto& [id, origin] : moveOrigins)
    {
        // Sorting after earlier steps does not disturb this, since keyframes are found by unique
        // id.
        SetElementTime(id, origin + delta);
        if (orvel::sky::BaseKeyframer* k = KeyframerOf(id))
            touched.insert(k);
    }
    for (orvel::sky::BaseKeyframer* k : touched)
        k->SortKeyframes();
    AnnounceEdit();
}

// ---- Mouse ----

void SkyTimelineWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
    {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint p = event->pos();
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    pressPoint = lastPoint = p;
    gesture = Gesture::None;
    moveStarted = false;

    // Tested before the rows, because rows at their least height can reach over the scale in a low
    // widget. The marker's handle lies on the scale and so has to be tested before scrolling.
    if (p.y() >= ScaleRect().top())
    {
        if (skyKeyframer && MarkerHandleRect().contains(p))
            gesture = Gesture::Marker;
        else if (p.x() >= kTitleWidth)
        {
            gesture = Gesture::Scroll;
            pressViewStart = viewStart;
        }
        return;
    }

    const int rowIndex = RowAt(p);
    if (p.x() < kTitleWidth)
    {
        if (rowIndex < 0)
            return;
        const Row row = Rows()[size_t(rowIndex)];
        if (row.kind == RowKind::Storms)
            return; // the storms have no layer of their own
        const SelectionIdentifier id = TitleId(row);
        Selection selection = shift ? TheSelection() : Selection();
        if (shift && selection.count(id))
            selection.erase(id);
        else
            selection.insert(id);
        Select(selection);
        return;
    }

    // A starting value only; it is used after ElementAt has replaced it.
    Element hit{SelectionIdentifier(SelectionIdentifier::SKY), 0.0, 0.0};
    if (ElementAt(p, hit))
    {
        Selection selection = TheSelection();
        if (shift)
        {
            if (selection.count(hit.id))
                selection.erase(hit.id);
            else
                selection.insert(hit.id);
            Select(selection);
            return;
        }
        // A press on a selected element leaves the selection whole, so that the group can be
        // dragged. Whether it was just a click is known only at release. An unselected element is
        // selected at once, so the drag moves it alone.
        pressedOnSelected = selection.count(hit.id) > 0;
        pressedElement = hit;
        if (!pressedOnSelected)
            Select({hit.id});
        gesture = Gesture::Move;
        return;
    }

    gesture = Gesture::Box;
    // With shift the box adds to the selection at the press; without it the box starts from
    // nothing.
    boxBase = shift ? TheSelection() : Selection();
    box = QRect(p, p);
    if (!shift)
        Select({});
}

void SkyTimelineWidget::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->pos();
    lastPoint = p;
    switch (gesture)
    {
    case Gesture::None:
        break;
    case Gesture::Marker:
        MoveMarker(TimeAtX(p.x()));
        break;
    case Gesture::Scroll:
    {
        const double daysPerPixel = viewLength / std::max(1, width() - kTitleWidth);
        // Measured from the press, not from the last event. With 480 pixels for one day, a drag of
        // 48 pixels to the right starts the view 0.1 days earlier.
        viewStart = pressViewStart - (p.x() - pressPoint.x()) * daysPerPixel;
        update();
        break;
    }
    case Gesture::Move:
    {
        if (!moveStarted)
        {
            // A hand that shakes during a click must not move keyframes, so nothing happens until
            // the pointer has gone the usual drag distance.
            if ((p - pressPoint).manhattanLength() < QApplication::startDragDistance())
                break;
            moveStarted = true;
            moveOrigins.clear();
            for (const SelectionIdentifier& id : TheSelection())
            {
                double t;
                if (ElementTime(id, t))
                    moveOrigins[id] = t;
            }
            if (moveOrigins.empty())
                break;
            // Emitted once per drag and before the first change, so one undo step covers the whole
            // move. A drag with nothing to move emits nothing.
            emit storeForUndo();
        }
        if (!moveOrigins.empty())
            MoveSelection(TimeAtX(p.x()) - TimeAtX(pressPoint.x()));
        break;
    }
    case Gesture::Box:
    {
        box = QRect(pressPoint, p).normalized();
        // Each event starts again from the selection at the press, so elements that the box no
        // longer covers are released when it shrinks.
        Selection selection = boxBase;
        const double t0 = TimeAtX(box.left()), t1 = TimeAtX(box.right());
        const std::vector<Row> rows = Rows();
        for (size_t i = 0; i < rows.size(); ++i)
        {
            const QRect r = RowRect(int(i));
            if (r.bottom() < box.top() || r.top() > box.bottom())
                continue;
            for (const Element& e : ElementsOf(rows[i]))
                if (e.end >= t0 && e.start <= t1)
                    selection.insert(e.id);
        }
        Select(selection);
        // Select repaints only when the selection changes, but the outline of the box has moved in
        // any case.
        update();
        break;
    }
    }
}

void SkyTimelineWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
    {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    if (gesture == Gesture::Move && !moveStarted && pressedOnSelected)
        Select({pressedElement.id}); // a click on one of several selected elements selects it alone
    gesture = Gesture::None;
    moveStarted = false;
    moveOrigins.clear();
    box = QRect();
    update();
}

// Selects all elements of a row, with shift in addition to the present selection. Titles, the
// scale and the space below the rows do nothing.
void SkyTimelineWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint p = event->pos();
    const int rowIndex = RowAt(p);
    if (event->button() != Qt::LeftButton || rowIndex < 0 || p.x() < kTitleWidth || p.y() >= ScaleRect().top())
        return;
    Selection selection = (event->modifiers() & Qt::ShiftModifier) ? TheSelection() : Selection();
    for (const Element& e : ElementsOf(Rows()[size_t(rowIndex)]))
        selection.insert(e.id);
    Select(selection);
    gesture = Gesture::None; // the second press starts nothing
}

void SkyTimelineWidget::wheelEvent(QWheelEvent* event)
{
    const QPoint angle = event->angleDelta();
    // The larger of the two directions counts, so a sideways wheel zooms as well.
    const int delta = std::abs(angle.y()) >= std::abs(angle.x()) ? angle.y() : angle.x();
    if (delta == 0)
        return;
    const double x = event->position().x();
    const double anchor = TimeAtX(x);
    // One notch of 120 changes the length by a factor of 1.25: forward turns 10 days into 8,
    // backward into 12.5. The length is limited before the new start is worked out from it, so at
    // the limits the view does not creep sideways.
    const double length = std::clamp(viewLength * std::pow(1.25, -delta / 120.0), kMinLength, kMaxLength);
    // The time under the pointer stays under it.
    SetVisibleRange(anchor - (anchor - viewStart) * length / viewLength, length);
    event->accept();
}

// ---- Painting ----

void SkyTimelineWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPalette pal = palette();
    painter.fillRect(rect(), pal.color(QPalette::Base));
    const Selection& selection = TheSelection();
    const QColor selectedColour(255, 160, 32);

    const std::vector<Row> rows = Rows();
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const Row& row = rows[i];
        const QRect r = RowRect(int(i));
        const QRect title = TitleRect(int(i));
        painter.fillRect(r, (i % 2) ? pal.color(QPalette::AlternateBase) : pal.color(QPalette::Base));
        // The storms row is tested first because its TitleId would be that of cloud layer 0, and
        // it would light up together with the "Clouds" title.
        const bool titleSelected = row.kind != RowKind::Storms && selection.count(TitleId(row));
        painter.fillRect(title, titleSelected ? selectedColour.darker(150) : pal.color(QPalette::Button));
        painter.setPen(pal.color(QPalette::ButtonText));
        painter.drawText(title.adjusted(4, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft, RowTitle(row));

        painter.save();
        // Keeps elements that lie partly or wholly outside the visible range from being drawn over
        // the titles. The restore after the loop lifts the clip for the next row.
        painter.setClipRect(r);
        const int cy = r.center().y();
        const int half = std::max(3, std::min(kKeyframeHalfWidth, r.height() / 2 - 2));
        for (const Element& e : ElementsOf(row))
        {
            const bool selected = selection.count(e.id) > 0;
            if (row.kind == RowKind::Storms)
            {
                const QRect bar(QPoint(XAtTime(e.start), r.top() + 3), QPoint(XAtTime(e.end), r.bottom() - 3));
                painter.fillRect(bar, selected ? selectedColour : QColor(90, 110, 170));
                painter.setPen(selected ? selectedColour.lighter() : QColor(140, 160, 220));
                painter.drawRect(bar);
                continue;
            }
            const int x = XAtTime(e.start);
            QPainterPath diamond;
            diamond.moveTo(x, cy - half);
            diamond.lineTo(x + half, cy);
            diamond.lineTo(x, cy + half);
            diamond.lineTo(x - half, cy);
            diamond.closeSubpath();
            painter.fillPath(diamond, selected ? selectedColour : pal.color(QPalette::Text));
        }
        painter.restore();
    }

    // The scale: ticks at a spacing of at least 60 pixels, labelled with the time of day or the day.
    const QRect scale = ScaleRect();
    painter.fillRect(scale, pal.color(QPalette::Window));
    painter.fillRect(QRect(0, scale.top(), kTitleWidth, scale.height()), pal.color(QPalette::Window));
    const double pixelsPerDay = std::max(1, width() - kTitleWidth) / viewLength;
    // The widest spacing is the fallback when no step reaches 60 pixels. With 480 pixels for one
    // day, two hours take 40 pixels and three hours take 60, so ticks are three hours apart.
    double step = kTickSteps[std::size(kTickSteps) - 1];
    for (double s : kTickSteps)
    {
        if (s * pixelsPerDay >= 60.0)
        {
            step = s;
            break;
        }
    }
    painter.setPen(pal.color(QPalette::WindowText));
    // Starts at the first multiple of the step inside the view: a start of 0.3 with a step of
    // 0.125 gives 0.375. Ticks thus stay at round times and move with the view as it scrolls.
    for (double t = std::ceil(viewStart / step) * step; t <= viewStart + viewLength; t += step)
    {
        const int x = XAtTime(t);
        painter.drawLine(x, scale.top(), x, scale.top() + 5);
        painter.drawText(QRect(x + 2, scale.top(), 80, scale.height()), Qt::AlignVCenter | Qt::AlignLeft,
                         TimeLabel(t, step));
    }

    // The box is null except during a box drag, as the release resets it.
    if (!box.isNull())
    {
        painter.setPen(QPen(pal.color(QPalette::Highlight), 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box);
    }

    if (skyKeyframer)
    {
        const int x = XAtTime(MarkerTime());
        // Without this clip, a marker at a time before the visible range would be drawn over the
        // titles.
        painter.setClipRect(QRect(kTitleWidth, 0, width() - kTitleWidth, height()));
        painter.setPen(QPen(QColor(220, 30, 30), 2));
        painter.drawLine(x, 0, x, scale.top());
        painter.fillRect(MarkerHandleRect(), QColor(150, 150, 150));
    }
}
