#pragma once
// The place of terrain settings. It keeps the height map it is handed (the terrain renderer's) and has the
// signals of the terrain tools; a sequence holds no terrain, so there are no controls.
#include <QString>
#include <QWidget>

namespace orvel::terrain
{
class HeightMap;
}

class TerrainWidget : public QWidget
{
    Q_OBJECT

public:
    explicit TerrainWidget(QWidget* parent = nullptr) : QWidget(parent) {}
    void SetHeightMap(orvel::terrain::HeightMap* map) { heightMap = map; }
    orvel::terrain::HeightMap* GetHeightMap() const { return heightMap; }

public slots:
    void UpdateControlsFromData() {}

signals:
    void generateHeightmap();
    void setThermalErosion(bool on);
    void setWaterErosion(bool on);
    void addFilter(QString name);

private:
    orvel::terrain::HeightMap* heightMap = nullptr;
};
