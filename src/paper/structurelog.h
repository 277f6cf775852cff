#pragma once

#include <QLoggingCategory>

// "vellora.structure": GROBID segmentation and the reading of its TEI answer.
Q_DECLARE_LOGGING_CATEGORY(lcStructure)
