#pragma once

#include <QString>
#include <QStringView>

// A text in the form two texts are compared in where only what a reader
// would count tells them apart: letter case and white space at either end do
// not count, and a run of white space within counts as one space. Every other
// sign counts ("C", "C#" and "C++" are three texts).
QString readerFold(QStringView text);
