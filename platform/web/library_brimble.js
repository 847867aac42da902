// The imports of the web backend (platform/web/web_imports.h): each hands
// over to the page (page/page.js), which passes itself in as Module.page.
// The waiting ones suspend the game's code through Asyncify.handleSleep and
// wake it from the page's own events.
mergeInto(LibraryManager.library, {
  brimble_window_caption: function (caption) {
    Module.page.caption(UTF8ToString(caption));
  },
  brimble_window_show: function () {
    Module.page.showWindow();
  },
  brimble_window_ended: function () {
    Module.page.ended();
  },
  brimble_draw_picture: function (path) {
    return Module.page.drawPicture(UTF8ToString(path)) ? 1 : 0;
  },
  brimble_show_message: function (text, caption) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.page.showMessage(UTF8ToString(text), UTF8ToString(caption), function () { wakeUp(0); });
    });
  },
  brimble_about_open: function (lines, lineCount) {
    var texts = [];
    for (var i = 0; i < lineCount; i++)
      texts.push(UTF8ToString(HEAP32[(lines >> 2) + i]));
    return Module.page.aboutOpen(texts) ? 1 : 0;
  },
  brimble_about_close: function () {
    Module.page.aboutClose();
  },
  brimble_wait_event: function (ms) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.page.waitEvent(ms, function () { wakeUp(0); });
    });
  },
  brimble_event_arrived: function () {
    Module.page.eventArrived();
  },
  brimble_sleep: function (ms) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.page.sleep(ms, function () { wakeUp(0); });
    });
  },
  brimble_now_ms: function () {
    return performance.now();
  },
  brimble_audio_open: function () {
    return Module.page.audioOpen() ? 1 : 0;
  },
  brimble_audio_close: function () {
    Module.page.audioClose();
  },
  brimble_file_resolve: function (path, out, size) {
    var found = Module.page.resolve(UTF8ToString(path));
    if (!found || lengthBytesUTF8(found) + 1 > size)
      return 0;
    stringToUTF8(found, out, size);
    return 1;
  },
  brimble_file_known: function (path) {
    return Module.page.known(UTF8ToString(path)) ? 1 : 0;
  },
  brimble_file_fetch: function (path) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.page.fetchFile(UTF8ToString(path)).then(function (ok) { wakeUp(ok ? 1 : 0); });
    });
  },
  brimble_store_save: function (path, data, bytes, why, whySize) {
    var failure = Module.page.storeSave(UTF8ToString(path), HEAPU8.slice(data, data + bytes));
    if (!failure)
      return 1;
    stringToUTF8(failure, why, whySize);
    return 0;
  },
  brimble_announce: function (text) {
    Module.page.announce(UTF8ToString(text));
  },
  brimble_speech_open: function () {
    return Module.page.speechOpen() ? 1 : 0;
  },
  brimble_speech_say: function (text, interrupt) {
    Module.page.speechSay(UTF8ToString(text), !!interrupt);
  },
  brimble_speech_cancel: function () {
    Module.page.speechCancel();
  },
  brimble_http_get: function (url, body, capacity, statusOnly, connectMs, totalMs) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.page.httpGet(UTF8ToString(url), capacity, !!statusOnly, connectMs, totalMs).then(function (bytes) {
        if (bytes === null)
          return wakeUp(-1);
        if (statusOnly)
          return wakeUp(1);
        var n = Math.min(bytes.length, capacity);
        if (body && n > 0)
          HEAPU8.set(bytes.subarray(0, n), body);
        wakeUp(n);
      });
    });
  },
});
