// The sample database of the demo: tables with every column type, a table keyed by a struct, a view and a
// procedure with OUT parameters and a REF CURSOR.
#pragma once

namespace quintrel::devserver {

class DataDirectory;

// Creates the database "sample" with its contents unless it exists.
void createSampleData(DataDirectory& data);

}  // namespace quintrel::devserver
