/*
 * Holds the layer in use; installing null restores SystemWindowLayer, so windowLayer never returns
 * null.
 */
#include "platform/window.h"

static const WindowLayer* CurrentWindowLayer = &SystemWindowLayer;

const WindowLayer* windowLayer()
{
    return CurrentWindowLayer;
}

void useWindowLayer(const WindowLayer* layer)
{
    CurrentWindowLayer = layer ? layer : &SystemWindowLayer;
}
