/*
 * Builds the model from the record types' own constants; its two lists keep one order, so one
 * index names the same type in both.
 */
#include "orm_model.h"

#include "orm_reload.h"
#include "orm_user.h"
#include "orm_user_logs.h"

namespace cartwell {

std::unique_ptr<TOrmModel> CreateModel() {
    auto model = std::make_unique<TOrmModel>();
    model->Root = "root";
    model->TypeNames = {TOrmUser::TypeName, TOrmUserLogs::TypeName, TOrmReload::TypeName};
    model->TableNames = {TOrmUser::TableName, TOrmUserLogs::TableName, TOrmReload::TableName};
    return model;
}

} // namespace cartwell
