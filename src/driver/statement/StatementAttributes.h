// The statement attribute table and its hooks, which copy row and parameter settings into descriptor headers.
#pragma once

#include "driver/handles/OdbcAttribute.h"

namespace quintrel {

const attrRow* statementAttributeRows(int& count);

}  // namespace quintrel
