// The About window of the SDL window layer (window_about.h), drawn with the
// built-in font through SDL's renderer.
#include "platform/sdl/window_about.h"

#include "platform/window_font.h"

#include <SDL.h>

constexpr int AboutScale = 2;
constexpr int AboutMaxLines = 4;
constexpr int AboutMargin = 20;
constexpr int AboutLineStep = (GlyphHeight + 5) * AboutScale;
constexpr int OkWidth = 80, OkHeight = 30;
constexpr uint32_t AboutBackground = 0xE4E4E4, AboutInk = 0x101010, OkFace = 0xC8C8C8;

static SDL_Window* AboutWindow = nullptr;
static const char* AboutText[AboutMaxLines];
static int AboutTextLines = 0;
static SDL_Rect OkButton;

static void fill(SDL_Surface* s, int x, int y, int w, int h, uint32_t rgb)
{
    SDL_Rect r{x, y, w, h};
    SDL_FillRect(s, &r, SDL_MapRGB(s->format, (rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255));
}

static void drawText(SDL_Surface* s, const char* text, int x, int y)
{
    for (int i = 0; text[i]; i++) {
        const uint8_t* rows = glyphRows(text[i]);
        if (!rows)
            continue;
        for (int row = 0; row < GlyphHeight; row++)
            for (int col = 0; col < GlyphWidth; col++)
                if (rows[row] & (0x10 >> col))
                    fill(s, x + (i * GlyphAdvance + col) * AboutScale, y + row * AboutScale,
                         AboutScale, AboutScale, AboutInk);
    }
}

int aboutWindowOpen(SDL_Window* owner, const char* const* lines, int lineCount)
{
    if (AboutWindow)
        return 1;
    AboutTextLines = lineCount < AboutMaxLines ? lineCount : AboutMaxLines;
    int width = OkWidth;
    for (int i = 0; i < AboutTextLines; i++) {
        AboutText[i] = lines[i];
        int w = textWidth(lines[i], AboutScale);
        if (w > width)
            width = w;
    }
    width += 2 * AboutMargin;
    int height = AboutMargin + AboutTextLines * AboutLineStep + 10 + OkHeight + AboutMargin;
    OkButton = SDL_Rect{(width - OkWidth) / 2, height - AboutMargin - OkHeight, OkWidth, OkHeight};
    AboutWindow = SDL_CreateWindow("About Brimble", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   width, height, SDL_WINDOW_SKIP_TASKBAR);
    if (!AboutWindow)
        return 0;
    if (owner)
        SDL_SetWindowModalFor(AboutWindow, owner);
    aboutWindowDraw();
    SDL_RaiseWindow(AboutWindow);
    SDL_SetWindowInputFocus(AboutWindow);
    return 1;
}

void aboutWindowClose()
{
    if (AboutWindow)
        SDL_DestroyWindow(AboutWindow);
    AboutWindow = nullptr;
}

uint32_t aboutWindowId()
{
    return AboutWindow ? SDL_GetWindowID(AboutWindow) : 0;
}

void aboutWindowDraw()
{
    SDL_Surface* s = AboutWindow ? SDL_GetWindowSurface(AboutWindow) : nullptr;
    if (!s)
        return;
    fill(s, 0, 0, s->w, s->h, AboutBackground);
    for (int i = 0; i < AboutTextLines; i++)
        drawText(s, AboutText[i], (s->w - textWidth(AboutText[i], AboutScale)) / 2,
                 AboutMargin + i * AboutLineStep);
    const SDL_Rect& b = OkButton;
    fill(s, b.x, b.y, b.w, b.h, AboutInk);
    fill(s, b.x + 2, b.y + 2, b.w - 4, b.h - 4, OkFace);
    drawText(s, "OK", b.x + (b.w - textWidth("OK", AboutScale)) / 2,
             b.y + (b.h - GlyphHeight * AboutScale) / 2);
    SDL_UpdateWindowSurface(AboutWindow);
}

int aboutWindowHitsOk(int x, int y)
{
    SDL_Point p{x, y};
    return AboutWindow && SDL_PointInRect(&p, &OkButton);
}
