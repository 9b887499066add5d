/*
 * Defines the single career record that the career modules share.
 */
#include "career/career_state.h"

CareerState career;
