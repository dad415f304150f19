#ifndef VX_PARAM_NETWORK_TABLE_H
#define VX_PARAM_NETWORK_TABLE_H

// The element table of the network item (the factory file's "networkinfo"), the same in both
// programs' schemas: made over a record that lives as long as the table.

#include "vx_json_transfer.h"
#include "vx_param_items.h"

class vx_param_network_table {
public:
    explicit vx_param_network_table(_vx_param_networkinfo& network);
    vx_param_network_table(const vx_param_network_table&) = delete;
    vx_param_network_table& operator=(const vx_param_network_table&) = delete;

    vx_param_elem_t* elems() { return m_elems; }

private:
    vx_param_array_t m_channelArrays[VX_PARAM_CHNLIST_COUNT];
    vx_param_elem_t m_chnlistTables[VX_PARAM_CHNLIST_COUNT][4];
    const vx_param_elem_t* m_chnlistElems[VX_PARAM_CHNLIST_COUNT];
    vx_param_array_t m_chnlistArray;
    vx_param_elem_t m_elems[19];
};

#endif
