// The two sound outputs of the Windows backend behind outputSystemOpen: the
// default device through WASAPI, and a test output that writes the mixed
// frames to a file in real time, chosen by BRIMBLE_OUTPUT_FILE.
#pragma once

int wasapiOutputOpen();   // 1 when open (or still opening after the first wait)
void wasapiOutputClose();
int fileOutputOpen(const char* path);
void fileOutputClose();
