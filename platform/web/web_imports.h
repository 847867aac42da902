// The page's side of the web backend: the functions of library_brimble.js
// that the files of platform/web/ call. Those marked "waits" suspend the
// game's code (ASYNCIFY) and let the browser run until they return; they are
// listed in web.cmake's ASYNCIFY_IMPORTS.
#pragma once

extern "C" {
// The window: the page's title, the game's element shown, the game over.
void brimble_window_caption(const char* caption);
void brimble_window_show();
void brimble_window_ended();
int brimble_draw_picture(const char* path);             // a file of the game's tree
void brimble_show_message(const char* text, const char* caption);   // waits for OK
int brimble_about_open(const char* const* lines, int lineCount);
void brimble_about_close();
// Waits until an event is queued (brimble_event_arrived) or ms passed (-1: no limit).
void brimble_wait_event(int ms);
void brimble_event_arrived();
void brimble_sleep(int ms);                              // waits ms
double brimble_now_ms();

// Sound: the page's output is running or starting (1).
int brimble_audio_open();
void brimble_audio_close();

// Files. The site's files are fetched on first use or ahead of it; the
// player's files live in the browser's storage.
int brimble_file_resolve(const char* path, char* out, int size);   // 1, 0 unknown
int brimble_file_known(const char* path);                // a file of the site or the player's
int brimble_file_fetch(const char* path);                // waits: 1 in the file system, 0 failed
int brimble_store_save(const char* path, const void* data, int bytes, char* why, int whySize);
void brimble_announce(const char* text);                 // the page's live region

// Speech as text: the page's live regions for the screen reader.
int brimble_speech_open();                               // 1 when the page has them
void brimble_speech_say(const char* text, int interrupt); // interrupt: the assertive region
void brimble_speech_cancel();                            // both regions emptied

// HTTP: a GET of the path and query of url on the page's own origin.
// Waits; the bytes stored into body, or -1.
int brimble_http_get(const char* url, char* body, int capacity, int statusOnly, int connectMs, int totalMs);
}
