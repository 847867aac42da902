#include "shell/controller.h"

int32_t ControllerEnabled = 0;

int32_t initController(void*) { return -1; }
int32_t pollController() { return 0; }
void acquireController() {}
void releaseController() {}
