// One result column as the client library describes it: name, type and the sizes derived from them.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "HiveClient2/HiveType.h"

class HiveColumnDesc {
public:
    // Length reported for HT_STRING columns when no usable setting is given.
    static constexpr int64_t DEFAULT_STRING_LENGTH = 4096;
    // Display and column size of every type without a rule of its own.
    static constexpr int64_t DEFAULT_COLUMN_SIZE = 334;

    HiveColumnDesc() = default;
    HiveColumnDesc(std::string name, HiveType type, int64_t defaultStringLength = DEFAULT_STRING_LENGTH);

    // Name and comment are UTF-8.
    void setColumnName(std::string name) { name_ = std::move(name); }
    void setComment(std::string comment) { comment_ = std::move(comment); }
    void setHiveType(HiveType type) { type_ = type; }
    // From the primitive server type code (see hiveTypeOfServerType).
    void setServerType(int32_t typeId) { type_ = hiveTypeOfServerType(typeId); }
    // Integer type qualifiers by name: "characterMaximumLength", "precision", "scale".
    void setTypeQualifier(const std::string& name, int64_t value) { qualifiers_[name] = value; }
    // The "StrColSize" setting; a value of 0 or less means DEFAULT_STRING_LENGTH.
    void setDefaultStringLength(int64_t length);
    void setPosition(int32_t position) { position_ = position; }

    const std::string& getColumnName() const { return name_; }
    std::u16string getColumnNameW() const;
    const std::string& getComment() const { return comment_; }
    std::u16string getCommentW() const;
    HiveType getHiveType() const { return type_; }
    // A qualifier the type does not carry counts as 0.
    int64_t getTypeQualifier(const std::string& name) const;
    int64_t getDefaultStringLength() const { return defaultStringLength_; }
    int32_t getPosition() const { return position_; }

    // Every result column is nullable and not case-sensitive.
    bool getIsNullable() const { return true; }
    bool getIsCaseSensitive() const { return false; }

    int64_t getDisplaySize() const;
    int64_t getColumnSize() const;
    // Length in bytes of a value: the column size.
    int64_t getFieldByteSize() const { return getColumnSize(); }
    int64_t getPrecision() const;
    int64_t getScale() const;

private:
    std::string name_;
    std::string comment_;
    HiveType type_ = HT_UNKNOWN;
    std::map<std::string, int64_t> qualifiers_;
    int64_t defaultStringLength_ = DEFAULT_STRING_LENGTH;
    int32_t position_ = 0;
};
