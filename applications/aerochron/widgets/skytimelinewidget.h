#pragma once
// The time line of a sequence: one row of keyframes for the sky keyframer and for each cloud keyframer
// (the volumetric layer, then the 2D layer), a row of the volumetric layer's storms, and at the bottom the
// time scale with the red time marker and its grey handle.
//
//   timeline->SetEnvironment(environment);
//   timeline->SetSkyKeyframer(environment->skyKeyframer);
//   timeline->AddCloudKeyframer(environment->cloudKeyframer);   // again after every load: kept once
//   connect(timeline, &SkyTimelineWidget::selectionChanged, ...);
//   for (const SelectionIdentifier& id : SkyTimelineWidget::GetSelection()) ...
//
// What the user does with the mouse:
//   - drag the bottom row to scroll, or the marker's handle to set the sky keyframer's time; the wheel zooms
//     around the pointer;
//   - click an element (keyframe or storm) to select it alone, shift-click to add or remove it, drag from
//     an empty place for a box selection (with shift: added), double-click a row to select all of it
//     (with shift: added), click a row's title to select its layer;
//   - drag a selected element to move every selected element in time.
// The context menu adds sky and cloud keyframes at the marker (and, with experimental features, storms),
// and copies, pastes and deletes.
//
// Signals. An edit (a drag of elements from press to release, a paste, a delete, an addition) emits
// storeForUndo once before the data change, then propertiesChanged and repaint3DView after each change.
// Moving the marker emits timeChanged. A change of selection emits selectionChanged only. The Set...
// and Add... operations and UpdateControlsFromData emit nothing.
//
// The selection is one set for the program (GetSelection is class-wide): SelectionIdentifier keys of
// the sky layer (SKY), a cloud layer (CLOUD_LAYER with its layer), sky keyframes (SKY_KEYFRAME with the
// keyframe's unique id as second index), cloud keyframes (CLOUD_KEYFRAME with layer and unique id) and
// storms (STORM with the storm's index in the volumetric layer's storm list). The layer of a cloud
// keyframer is 0 for the environment's cloud keyframer and 1 for its 2D cloud keyframer (without an
// environment, 1 for a keyframer that makes 2D textures).
#include "clouds/keyframes/cloudkeyframe.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/weather/selectionidentifier.h"
#include "platform/sky/skykeyframer.h"

#include <QPoint>
#include <QRect>
#include <QWidget>
#include <map>
#include <set>
#include <vector>

class QAction;

namespace orvel::clouds
{
class Environment;
}
namespace orvel::scene
{
class Scene;
}

class SkyTimelineWidget : public QWidget
{
    Q_OBJECT

public:
    using SelectionIdentifier = orvel::clouds::SelectionIdentifier;
    using Selection = std::set<SelectionIdentifier>;

    explicit SkyTimelineWidget(QWidget* parent = nullptr);
    ~SkyTimelineWidget() override;

    // ---- What it shows ----
    void SetEnvironment(orvel::clouds::Environment* environment);
    // Kept for the scene's objects; the time line draws none of them.
    void SetScene(orvel::scene::Scene* scene);
    void SetSkyKeyframer(orvel::sky::SkyKeyframer* sky);
    orvel::sky::SkyKeyframer* GetSkyKeyframer() const { return skyKeyframer; }
    // Adds a cloud keyframer's row; a keyframer already shown stays once.
    void AddCloudKeyframer(orvel::clouds::CloudKeyframer* keyframer);
    void ClearCloudKeyframers();
    // The cloud keyframer of a layer (0 volumetric, 1 2D) among those added, or null.
    orvel::clouds::CloudKeyframer* GetCloudKeyframer(int layer) const;
    int LayerOf(const orvel::clouds::CloudKeyframer* keyframer) const;
    // Shows the context-menu entry that adds storms.
    void SetExperimentalFeaturesEnabled(bool enabled);
    bool GetExperimentalFeaturesEnabled() const { return experimentalFeatures; }

    // ---- Selection ----
    static const Selection& GetSelection();
    // Every keyframe of every row and every storm (not the layers).
    void SelectAll();
    void ClearSelection();
    // The layer whose title is selected, or -1.
    int getSelectedCloudLayer() const;
    // The index of the first selected storm, or -1.
    int GetSelectedStorm() const;
    bool AnyCloudKeyframesSelected() const;
    bool AnySkyKeyframesSelected() const;
    bool isSkySelected() const;
    // There is no terrain or water data in a sequence: never selected.
    bool isTerrainSelected() const { return false; }
    bool isWaterSelected() const { return false; }
    // The selected elements themselves, in selection order.
    std::vector<orvel::sky::SkyKeyframe*> GetSelectedSkyKeyframes() const;
    std::vector<orvel::clouds::CloudKeyframe*> GetSelectedCloudKeyframes() const;
    std::vector<orvel::clouds::CloudKeyframer::Storm*> GetSelectedStorms() const;

    // ---- Edits of the selected keyframes ----
    // Copies the selected keyframes into the time line's own buffer (the data do not change).
    void CopyKeyframes();
    // Inserts copies of the buffer's keyframes into the layers they came from: the earliest at the
    // marker, the others keeping their distance from it; the copies become the selection.
    void PasteKeyframes();
    // Deletes the selected keyframes and storms.
    void DeleteKeyframes();
    int CopiedKeyframeCount() const { return int(copied.size()); }

    // ---- Layout (widget pixels) and the visible time range (days) ----
    int RowCount() const { return int(Rows().size()); }
    // The row of the sky, of a cloud layer or of the storms, or -1.
    int SkyRow() const;
    int CloudRow(int layer) const;
    int StormRow() const;
    QRect RowRect(int row) const;   // the keyframe area of a row
    // The least height of a row: its title's line.
    int MinRowHeight() const;
    // At least every row at its least height above the scale; by default rows of a comfortable height.
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    QRect TitleRect(int row) const; // its title at the left
    QRect ScaleRect() const;        // the bottom row
    QRect MarkerHandleRect() const; // the marker's handle in the bottom row
    int XAtTime(double days) const;
    double TimeAtX(double x) const;
    double VisibleStart() const { return viewStart; }
    double VisibleLength() const { return viewLength; }
    // Lengths are kept between one minute and a thousand days.
    void SetVisibleRange(double start, double length);
    // The time the marker stands at: the sky keyframer's (0 without one).
    double MarkerTime() const;

public slots:
    // Forgets selected elements that no longer exist and repaints; emits nothing.
    void UpdateControlsFromData();

signals:
    void selectionChanged();
    void timeChanged();
    void propertiesChanged();
    void repaint3DView();
    void generateColours(unsigned int);
    void storeForUndo();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    enum class RowKind
    {
        Sky,
        Cloud,
        Storms
    };
    struct Row
    {
        RowKind kind;
        int layer; // cloud rows and the storm row (0)
    };
    // One element of a row: its key and its extent in time (a keyframe has start == end).
    struct Element
    {
        SelectionIdentifier id;
        double start;
        double end;
    };
    enum class Gesture
    {
        None,
        Scroll,
        Marker,
        Move,
        Box
    };
    struct CopiedKeyframe
    {
        int layer; // -1: the sky
        orvel::sky::SkyKeyframe sky;
        orvel::clouds::CloudKeyframe cloud;
    };

    std::vector<Row> Rows() const;
    int RowAt(QPoint p) const;
    QString RowTitle(const Row& row) const;
    SelectionIdentifier TitleId(const Row& row) const;
    std::vector<Element> ElementsOf(const Row& row) const;
    // The element under a point (the nearest in its row), or false.
    bool ElementAt(QPoint p, Element& found) const;
    // Whether a key still names something shown.
    bool Exists(const SelectionIdentifier& id) const;
    // The time of an element (a storm's start) and its change by a step.
    bool ElementTime(const SelectionIdentifier& id, double& time) const;
    void SetElementTime(const SelectionIdentifier& id, double time);
    orvel::sky::BaseKeyframer* KeyframerOf(const SelectionIdentifier& id) const;
    orvel::sky::BaseKeyframe* KeyframeOf(const SelectionIdentifier& id) const;

    // Replaces the selection; emits selectionChanged when it changed.
    void Select(const Selection& selection);
    // The marker's time, set from the user; emits timeChanged.
    void MoveMarker(double days);
    void MoveSelection(double delta);
    void AddSkyKeyframe();
    void AddCloudKeyframe(int layer);
    void AddStorm();
    void AnnounceEdit();

    orvel::clouds::Environment* environment = nullptr;
    orvel::scene::Scene* scene = nullptr;
    orvel::sky::SkyKeyframer* skyKeyframer = nullptr;
    std::vector<orvel::clouds::CloudKeyframer*> cloudKeyframers;
    bool experimentalFeatures = false;
    QAction* addStormAction = nullptr;

    double viewStart = -0.05;
    double viewLength = 1.1;

    Gesture gesture = Gesture::None;
    QPoint pressPoint;
    QPoint lastPoint;
    double pressViewStart = 0.0;
    bool moveStarted = false;
    bool pressedOnSelected = false;
    Element pressedElement{SelectionIdentifier(SelectionIdentifier::SKY), 0.0, 0.0};
    std::map<SelectionIdentifier, double> moveOrigins;
    Selection boxBase;
    QRect box;

    std::vector<CopiedKeyframe> copied;
};
