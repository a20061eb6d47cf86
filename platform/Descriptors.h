// The process's open descriptors, and marking the ones a library made
// without close-on-exec, so that no started program holds them.
#pragma once

#include <vector>

// The descriptors this process holds now, in ascending order; empty where
// the system does not tell.
std::vector<int> OpenDescriptors();

// Marks close-on-exec every descriptor open now that before did not hold
// (a listing of OpenDescriptors).
void CloseOnExecSince(const std::vector<int>& before);
