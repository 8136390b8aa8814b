# R's RODBC with its default settings: catalog rows read by column name, every column type, sqlSave and
# sqlUpdate with parameters, and a result fetched in chunks.
suppressMessages(library(RODBC))
args <- commandArgs(trailingOnly = TRUE)
check <- function(condition, message) {
    if (!isTRUE(condition)) {
        cat("FAILED:", message, "\n")
        quit(status = 1)
    }
}

# The server quotes identifiers with backquotes: RODBC's sqlSave and sqlUpdate are told so.
channel <- odbcDriverConnect(paste0("DSN=", args[1]), colQuote = "`", tabQuote = "`")
check(inherits(channel, "RODBC"), "connect")

# Catalog functions, read by the ODBC column names.
tables <- sqlTables(channel, schema = "sample")
check(all(c("TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE") %in% names(tables)),
      paste("sqlTables columns:", paste(names(tables), collapse = ",")))
check(identical(sort(tables$TABLE_NAME), c("all_types", "customers", "order_totals", "orders")),
      paste("sqlTables names:", paste(tables$TABLE_NAME, collapse = ",")))
columns <- sqlColumns(channel, "orders", schema = "sample")
check(identical(columns$COLUMN_NAME, c("order_id", "customer_id", "item", "quantity", "price", "ordered")),
      paste("sqlColumns:", paste(columns$COLUMN_NAME, collapse = ",")))
check(identical(as.integer(columns$ORDINAL_POSITION), 1:6), "ordinal positions")

# Every column type.
all <- sqlQuery(channel, "select * from sample.all_types order by id", stringsAsFactors = FALSE)
check(is.data.frame(all) && nrow(all) == 3, paste("all_types:", paste(all, collapse = " ")))
check(identical(all$id, 1:3), "id")
check(identical(all$small, c(100L, -100L, NA)), "small")
check(isTRUE(all.equal(all$big, c(1e10, -1e10, NA))), "big")
check(isTRUE(all.equal(all$amount, c(2.25, -2.25, NA))), "amount")
check(isTRUE(all.equal(all$price, c(12.5, -0.05, NA))), "price")
check(identical(all$name, c("first", "it's", NA)), paste("name:", paste(all$name, collapse = ",")))
check(identical(all$code, c("c-1", "c-2", NA)), "code")
check(identical(all$initials, c("ABC", "XYZ", NA)), "initials")
check(identical(as.character(all$birthday), c("2020-01-31", "1999-12-31", NA)), "birthday")
check(identical(format(all$updated[1], "%Y-%m-%d %H:%M:%S"), "2020-01-31 10:20:30"), "updated")

# sqlSave and sqlUpdate bind parameters.
frame <- data.frame(id = 1:3, name = c("one", "it's", "caf\u00e9"), amount = c(1.5, -2, 0),
                    stringsAsFactors = FALSE)
sqlSave(channel, frame, tablename = "r_items", rownames = FALSE, fast = TRUE,
        varTypes = c(id = "int", name = "string", amount = "double"))
back <- sqlQuery(channel, "select id, name, amount from r_items order by id", stringsAsFactors = FALSE)
check(identical(back$name, frame$name) && isTRUE(all.equal(back$amount, frame$amount)),
      paste("saved rows:", paste(back$name, collapse = ",")))
changed <- data.frame(id = 2L, name = "two", amount = 2.5, stringsAsFactors = FALSE)
sqlUpdate(channel, changed, tablename = "r_items", index = "id", fast = TRUE)
two <- sqlQuery(channel, "select name, amount from r_items where id = 2", stringsAsFactors = FALSE)
check(identical(two$name, "two") && two$amount == 2.5, paste("updated row:", paste(two, collapse = ",")))

# A long text value read whole (StrColSize in the data source sizes RODBC's buffer).
long <- paste(rep("abcdefghij", 1000), collapse = "")
invisible(sqlQuery(channel, paste0("insert into r_items values (4, '", long, "', 4)")))
got <- sqlQuery(channel, "select name from r_items where id = 4", stringsAsFactors = FALSE,
                believeNRows = FALSE)
check(identical(nchar(got$name), 10000L), paste("long value:", nchar(got$name)))

# A result fetched in chunks.
first <- sqlQuery(channel, "select id from r_items order by id", max = 2)
chunk <- sqlGetResults(channel, max = 2)
check(identical(first$id, 1:2) && identical(chunk$id, 3:4),
      paste("chunks:", paste(first$id, collapse = ","), "/", paste(chunk$id, collapse = ",")))

# No transactions: autocommit off is refused, so a rollback has nothing to undo and says so.
invisible(odbcSetAutoCommit(channel, autoCommit = FALSE))
invisible(sqlQuery(channel, "delete from r_items where id = 4"))
invisible(odbcEndTran(channel, commit = FALSE))
check(sqlQuery(channel, "select count(*) as n from r_items")$n == 3, "rows after a rollback")

invisible(sqlDrop(channel, "r_items"))
odbcClose(channel)
cat("rodbc: all checks passed\n")
