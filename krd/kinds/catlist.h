// Listing records into a catalog: a scan of a KRD file's pathname bins
// (ZCATFI) or of the pathnames of an input catalog (ZCATIN), each record
// handed to ZSELCA, which selects it and writes its catalog line.
//
// They work inside a catalog that ZCAT has begun: CATCOM names the catalog
// and input units and counts the records catalogued; CATSEL holds the
// selection criteria.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Lists the live records of the open KRD file, in bin order, in the complete
// or brief form; selective applies the criteria; track_widths keeps the
// widest parts and tag in CATCOM. error: a line could not be written, or a
// word of the directory cannot be right (a library error); already reported.
// A brief catalog whose criteria test the last-write date or the
// program reads each record's information block for them.
void ZCATFI(std::span<int32_t> IFLTAB, bool complete, bool selective, bool track_widths, bool& error);

// Lists the pathnames of the catalog on CATCOM.input_unit in the brief form,
// keeping their reference numbers; with "TWCA" on, a pathname listed already
// with another D part (regular and irregular series) is written once only.
void ZCATIN(bool selective, bool& error);

// One record: applies the substring and the criteria (selective), counts it
// in CATCOM.reference and writes its line (and the map line). count is shown
// as at most 9999. input_ref numbers the line of a catalog made from an input
// catalog. selected: the record passed the selection. error: a write failed
// (reported as " **** ZCATLG - Error During Catalog Write ****").
void ZSELCA(std::string_view path, int32_t NPATH, std::string_view tag, std::string_view program,
            std::string_view lwdate, std::string_view lwtime, std::string_view type_code,
            int32_t& data_type, int32_t version, int32_t& count, int32_t input_ref, bool selective,
            bool& selected, bool track_widths, bool& error);
