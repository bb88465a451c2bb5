#pragma once
// The consumer's own library: a TCache for notes, hidden behind one function.

#include <string>
#include <vector>

// How many notes a cache loads while the names are acquired and released one after the other.
int NoteLoads(const std::vector<std::string>& Names);
