#include "notice.h"

// Standard output and error are already where the user looks.
void Notify(const std::string&, Notice) {}
