// Counts operator new calls while a test watches.
#pragma once

void AllocationsWatch(bool on);
int AllocationsCounted();
