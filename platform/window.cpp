#include "platform/window.h"

static const WindowLayer* CurrentWindowLayer = &SdlWindowLayer;

const WindowLayer* windowLayer()
{
    return CurrentWindowLayer;
}

void useWindowLayer(const WindowLayer* layer)
{
    CurrentWindowLayer = layer ? layer : &SdlWindowLayer;
}
