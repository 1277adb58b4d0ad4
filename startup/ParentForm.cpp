/*
 * Holds the one definition of the pointer, null until assigned.
 */
#include "startup/ParentForm.h"

namespace startup {

QPointer<platform::Form> ParentForm;

} // namespace startup
