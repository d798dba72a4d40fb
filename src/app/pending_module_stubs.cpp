#include "app/pending_module_stubs.h"

WindowHandle SettingsSelectorCreateStub(WindowHandle) { return nullptr; }
