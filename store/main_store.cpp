/*
 * Defines the shared game store handle, null until other code sets it.
 */
#include "store/main_store.h"

Store* main_store = nullptr;
