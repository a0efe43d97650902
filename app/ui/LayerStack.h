#pragma once
// The layer stack of a layered image: layer 0 at the bottom, higher indices drawn on top, a current
// layer, and the background colour shown where no layer covers the view. There is always at least
// one layer. Free of widgets, so the project threads may build, save and load stacks.
#include "ui/ImageLayer.h"

#include <QColor>
#include <QList>
#include <vector>

class TLayerStack {
public:
    TLayerStack();

    QColor Background = Qt::white;

    int Count() const { return static_cast<int>(FLayers.size()); }
    bool IsValidIndex(int index) const { return index >= 0 && index < Count(); }
    // References stay valid until the stack changes its number or order of layers.
    TImageLayer& Layer(int index) { return FLayers.at(static_cast<size_t>(index)); }
    const TImageLayer& Layer(int index) const { return FLayers.at(static_cast<size_t>(index)); }
    TImageLayer& operator[](int index) { return Layer(index); }
    const TImageLayer& operator[](int index) const { return Layer(index); }

    int Current() const { return FCurrent; }
    // Out-of-range indices are ignored.
    void SetCurrent(int index);
    TImageLayer& CurrentLayer() { return Layer(FCurrent); }
    const TImageLayer& CurrentLayer() const { return Layer(FCurrent); }

    // Adds on top; the new layer becomes current. Returns its index.
    int Add(const TImageLayer& layer = TImageLayer());
    // Inserts at index (clamped to 0..Count); the new layer becomes current. Returns its index.
    int Insert(int index, const TImageLayer& layer = TImageLayer());
    // Refuses to remove the last remaining layer. The current layer keeps its index where it can.
    bool Remove(int index);
    // Moves a layer to another index; the current layer follows its layer.
    bool Move(int from, int to);
    // Only an empty layer 0 remains.
    void Clear();
    // Removes every layer above layer 0.
    void RemoveAllButBase();

    void DeselectAll();
    QList<int> SelectedIndices() const;
    // Topmost visible layer whose rectangle holds the canvas point, or -1.
    int LayerAt(QPoint canvasPoint) const;

    // The visible layers composed in stack order over layer 0's rectangle (see LayerMerge.h).
    QImage Merged() const;
    // Replaces the stack by one layer 0 holding Merged(), at layer 0's position. With no canvas
    // (layer 0 empty) or no memory for the result the stack stays as it is and false is returned.
    bool Flatten();

private:
    std::vector<TImageLayer> FLayers;
    int FCurrent = 0;
};
