/*
 * Holds the arguments of a process message as a list of typed slots. Setters go through the
 * growing At, so writing past the end extends the list; getters use the const At, which never
 * grows it and answers null there. A getter asked for a type the slot does not hold returns a
 * neutral value instead of failing, so callers that must tell the difference ask GetType first.
 */
#include "browser/CefProcessMessage.h"

#include <algorithm>

CefRefPtr<CefListValue> CefListValue::Create() { return new CefListValue(); }

bool CefListValue::SetSize(size_t size)
{
    values_.resize(size);
    return true;
}

// Setting index 2 of an empty list reserves 4 slots and creates 3, the first two with default
// values. The pointer holds until the list next grows.
CefListValue::Value* CefListValue::At(size_t index)
{
    if (index >= values_.size()) {
        values_.reserve(std::max<size_t>(index + 1, 4));
        values_.resize(index + 1);
    }
    return &values_[index];
}

const CefListValue::Value* CefListValue::At(size_t index) const
{
    return index < values_.size() ? &values_[index] : nullptr;
}

cef_value_type_t CefListValue::GetType(size_t index) const
{
    const Value* v = At(index);
    return v ? v->type : VTYPE_INVALID;
}

bool CefListValue::SetNull(size_t index)
{
    *At(index) = Value();
    return true;
}

bool CefListValue::SetBool(size_t index, bool value)
{
    Plain(index, VTYPE_BOOL).flag = value;
    return true;
}

// Clears the other fields, so nothing of a slot's earlier value survives a change of type. The
// caller then fills in the one field that belongs to the type.
CefListValue::Value& CefListValue::Plain(size_t index, cef_value_type_t type)
{
    // Set in place: a plain value needs no copy of a whole empty value.
    Value& v = *At(index);
    v.type = type;
    v.flag = false;
    v.number = 0;
    v.real = 0;
    if (!v.text.empty())
        v.text.clear();
    if (!v.bytes.empty())
        v.bytes.clear();
    if (v.container)
        v.container = nullptr;
    return v;
}

bool CefListValue::SetInt(size_t index, int value)
{
    Plain(index, VTYPE_INT).number = value;
    return true;
}

bool CefListValue::SetDouble(size_t index, double value)
{
    Plain(index, VTYPE_DOUBLE).real = value;
    return true;
}

bool CefListValue::SetString(size_t index, const CefString& value)
{
    Value v;
    v.type = VTYPE_STRING;
    v.text = value;
    *At(index) = v;
    return true;
}

bool CefListValue::SetBinary(size_t index, const std::string& bytes)
{
    Value v;
    v.type = VTYPE_BINARY;
    v.bytes = bytes;
    *At(index) = v;
    return true;
}

bool CefListValue::GetBool(size_t index) const
{
    const Value* v = At(index);
    return v && v->type == VTYPE_BOOL && v->flag;
}

int CefListValue::GetInt(size_t index) const
{
    const Value* v = At(index);
    return v && v->type == VTYPE_INT ? v->number : 0;
}

// An integer slot is also readable as a double; GetInt makes no such conversion and gives 0 for a
// double slot.
double CefListValue::GetDouble(size_t index) const
{
    const Value* v = At(index);
    if (!v)
        return 0;
    return v->type == VTYPE_DOUBLE ? v->real : v->type == VTYPE_INT ? v->number : 0;
}

CefString CefListValue::GetString(size_t index) const
{
    const Value* v = At(index);
    return v && v->type == VTYPE_STRING ? v->text : CefString();
}

std::string CefListValue::GetBinary(size_t index) const
{
    const Value* v = At(index);
    return v && v->type == VTYPE_BINARY ? v->bytes : std::string();
}

CefRefPtr<CefListValue> CefListValue::Copy() const
{
    CefRefPtr<CefListValue> copy = new CefListValue();
    copy->values_ = values_;
    return copy;
}

CefRefPtr<CefProcessMessage> CefProcessMessage::Create(const CefString& name)
{
    CefRefPtr<CefProcessMessage> message = new CefProcessMessage();
    message->name_ = name;
    message->arguments_ = CefListValue::Create();
    return message;
}

// The copy gets its own argument list, so setting a slot in one message does not change the other.
CefRefPtr<CefProcessMessage> CefProcessMessage::Copy() const
{
    CefRefPtr<CefProcessMessage> copy = new CefProcessMessage();
    copy->name_ = name_;
    copy->arguments_ = arguments_->Copy();
    return copy;
}
