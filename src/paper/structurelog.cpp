/*
 * Defines, once for the program, the logging category its header declares.
 */
#include "paper/structurelog.h"

Q_LOGGING_CATEGORY(lcStructure, "vellora.structure")
