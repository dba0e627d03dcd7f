/*
 * Builds column-pointer tables for ColumnMatrix. newColumnMatrix allocates one block of
 * columns×rows doubles in work memory, while wrapHostColumns points the table at caller-owned
 * column-major data and keeps no block. Both fill the table through buildTable, and on failure
 * reset the matrix to an empty default.
 */
#include "tv/column_matrix.h"

namespace imrestore {

namespace {

bool buildTable(double* block, std::ptrdiff_t columns, std::ptrdiff_t rows, ColumnMatrix* m)
{
    m->table = WorkArray<double*>(static_cast<std::size_t>(columns));
    m->column = m->table.get();
    if (!m->table)
        return false;
    // Column x starts x·rows doubles into the block; with rows = 4, column 2 starts at block + 8.
    for (std::ptrdiff_t x = 0; x < columns; ++x)
        m->column[x] = block + x * rows;
    m->columns = columns;
    m->rows = rows;
    return true;
}

} // namespace

bool newColumnMatrix(std::ptrdiff_t columns, std::ptrdiff_t rows, ColumnMatrix* matrix, bool zeroed)
{
    const std::size_t count = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    matrix->block = zeroed ? WorkArray<double>(count, 0.0) : WorkArray<double>(count);
    if (!matrix->block || !buildTable(matrix->block.get(), columns, rows, matrix)) {
        *matrix = ColumnMatrix{};
        return false;
    }
    return true;
}

bool wrapHostColumns(double* data, std::ptrdiff_t columns, std::ptrdiff_t rows, ColumnMatrix* matrix)
{
    matrix->block = {};
    if (!buildTable(data, columns, rows, matrix)) {
        *matrix = ColumnMatrix{};
        return false;
    }
    return true;
}

} // namespace imrestore
