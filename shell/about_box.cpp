#include "shell/about_box.h"

#include "platform/window.h"
#include "shell/modes.h"

const char* const AboutLines[AboutLineCount] = {
    "Brimble",
    "Version 1.0",
    "Copyright (C) the Brimble developers",
};

static int AboutBoxOpen = 0;

int openAboutBox()
{
    if (!AboutBoxOpen && windowLayer()->openAboutWindow(AboutLines, AboutLineCount))
        AboutBoxOpen = 1;
    return AboutBoxOpen;
}

void closeAboutBox()
{
    if (!AboutBoxOpen)
        return;
    windowLayer()->closeAboutWindow();
    AboutBoxOpen = 0;
}

int aboutBoxIsOpen()
{
    return AboutBoxOpen;
}

void aboutBoxKey(int vk)
{
    if (vk == KeyEnter || vk == KeyEsc)
        closeAboutBox();
}
