/*
 * Reduces text to a comparison key: " Big  CAT " becomes "big cat".
 */
#include "readerfold.h"

QString readerFold(QStringView text)
{
    return text.toString().simplified().toCaseFolded();
}
