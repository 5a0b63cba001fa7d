/*
 * Builds a single thread pool on first call and shares it with every later caller.
 */
#include "LatestWork.h"

QThreadPool &libraryWorkers()
{
    static QThreadPool pool;
    return pool;
}
